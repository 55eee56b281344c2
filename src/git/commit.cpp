/*
 * Stages and unstages whole files, and commits what is staged with an optional push.
 * work_commit_exec lets commit_staged check the message and the index and make the commit, then
 * logs it and calls git_push if asked. Commit and push are logged separately, because the first
 * can succeed when the second fails.
 */
#include "git/commit.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/actions.hpp"
#include "git/oplog.hpp"
#include "git/runner.hpp"
#include "git/status.hpp"

namespace {

// Fails unless something is staged, or an operation under way is to be concluded.
Result<void> check_something_staged(const std::string& repo) {
    // `git diff --quiet` exits with 0 for no difference and 1 for some, so the exit code is the
    // answer here, not an error. A merge resolved to exactly our side stages no difference and
    // must still be committed, hence the check for an operation under way.
    GitOutput quiet = TRY(git_output(repo, {"diff", "--cached", "--quiet"}));
    if (quiet.code == 0 && quiet.signal == 0 && !git_operation_in_progress(repo))
        return fail("nothing is staged - tick the files or hunks to commit");
    return {};
}

// The commit itself; the answer is "<short> <subject>" of the new commit.
Result<std::string> commit_staged(const std::string& repo, const std::string& message) {
    std::string text = trim_white_space(message);
    if (text.empty())
        return fail("write a commit message first");
    TRY_VOID(check_something_staged(repo));
    // The message goes in through stdin, so its line breaks and leading dashes never meet the
    // argument list.
    TRY(git_run_input(repo, {"commit", "-q", "-F", "-"}, {}, text + "\n", GitTrust::UserWrite));
    return trim_white_space(TRY(git_run(repo, {"log", "-1", "--format=%h %s"})));
}

} // namespace

Result<void> work_stage_exec(const std::string& repo, const std::vector<std::string>& paths, bool staged) {
    // Without a path, `git add -A` would stage the whole tree.
    if (paths.empty())
        return {};
    // The paths are work_status's texts: git gets their raw bytes.
    std::vector<std::string> raw_paths = raw_names_bytes(paths);
    if (staged) {
        // -A also stages the deletion of a named file.
        TRY(git_write(repo, git_pathspec_args({"add", "-A"}, raw_paths)));
        return {};
    }
    // Before the first commit there is no HEAD to restore from; rm --cached then drops the index
    // entry and leaves the file on disk.
    bool has_commit = git_run(repo, {"rev-parse", "--verify", "-q", "HEAD"}).has_value();
    GitArgs unstage = has_commit ? GitArgs{"restore", "--staged"} : GitArgs{"rm", "--cached", "-q"};
    TRY(git_write(repo, git_pathspec_args(unstage, raw_paths)));
    return {};
}

Result<std::string> work_commit_exec(const std::string& repo, const std::string& message, bool push) {
    auto summary = commit_staged(repo, message);
    if (!summary) {
        git_log_warn("commit " + repo + " failed: " + first_line(summary.error()));
        return fail(summary.error());
    }
    auto words = split_words(*summary);
    std::string short_hash = words.empty() ? std::string() : std::string(words.front());
    git_log_info("commit " + repo + " ok: " + short_hash);
    if (!push)
        return "Committed " + *summary;
    PushOutcome pushed = git_push(repo);
    // The commit already exists at this point, so the error names it and the caller can tell that
    // only the push remains.
    if (pushed.failed) {
        git_log_warn("push " + repo + " failed: " + first_line(pushed.text));
        return fail("Committed " + short_hash + ", but the push failed: " + pushed.text);
    }
    git_log_info("push " + repo + " ok");
    return "Committed and pushed " + *summary;
}
