/*
 * Maps an action name to a git operation and answers with git's report or an error.
 * git_action_exec passes the request to run_action, then logs the first line of whichever came
 * back. git_push reports through a plain struct instead, so that work_commit_exec can call it
 * after a commit; the local push turns that struct into a Result.
 */
#include "git/actions.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/diff_rows.hpp"
#include "git/oplog.hpp"
#include "git/repo_list.hpp"
#include "git/runner.hpp"

namespace {

// Compares whole lines, so a remote named "origin2" does not count. A failed `git remote` reads as
// no origin.
bool has_origin(const std::string& repo) {
    auto remotes = git_run(repo, {"remote"});
    if (!remotes)
        return false;
    for (std::string_view line : diff_split_lines(*remotes))
        if (line == "origin")
            return true;
    return false;
}

Result<std::string> fetch(const std::string& repo) {
    std::string output = TRY(git_write(repo, {"fetch", "--prune"}));
    // git fetch prints nothing when there is nothing new, and the answer should not be blank.
    return trim_white_space(output).empty() ? std::string("fetched") : output;
}

Result<std::string> push(const std::string& repo) {
    PushOutcome outcome = git_push(repo);
    if (outcome.failed)
        return fail(outcome.text);
    return outcome.text;
}

Result<std::string> run_action(const std::string& path, const std::string& action, const std::string& hash,
                               const std::string& message) {
    if (action == "fetch")
        return fetch(path);
    if (action == "pull")
        return git_write(path, {"pull", "--ff-only"});
    if (action == "push")
        return push(path);
    if (action == "reword")
        return git_reword(path, hash, message);
    return fail("unknown git action " + action);
}

} // namespace

PushOutcome git_push(const std::string& repo) {
    RepoStatus status = folder_git_status(repo);
    if (status.detached)
        return {true, "HEAD is detached - check out a branch before pushing"};
    GitArgs args = {"push"};
    if (!status.upstream) {
        if (!has_origin(repo))
            return {true, "no remote to push to"};
        // Pushes the current branch under its own name; -u records the upstream, so the next push
        // takes the plain form.
        args = {"push", "-u", "origin", "HEAD"};
    }
    auto run = git_output(repo, args, {}, std::nullopt, GitTrust::UserWrite);
    if (!run)
        return {true, run.error()};
    // git push writes its report to stderr even on success, so both streams make up the text.
    std::string text = trim_white_space(utf8_lossy(run->stdout) + run->stderr);
    if (run->code != 0 || run->signal != 0)
        return {true, text};
    return {false, text.empty() ? std::string("pushed") : text};
}

Result<std::string> git_action_exec(const std::string& path, const std::string& action,
                                    const std::string& hash, const std::string& message) {
    auto answer = run_action(path, action, hash, message);
    if (!answer) {
        git_log_warn(action + " " + path + " failed: " + first_line(answer.error()));
        return answer;
    }
    git_log_info(action + " " + path + " ok: " + first_line(*answer));
    return answer;
}
