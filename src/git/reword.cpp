// The reword action: the branch from the chosen commit up to HEAD is written anew with git's plumbing,
// every tree, author and author date kept, and HEAD moved only if nobody moved it meanwhile.
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/actions.hpp"
#include "git/diff_rows.hpp"
#include "git/newest_unpushed.hpp"
#include "git/runner.hpp"

#include <map>

namespace {

struct CommitMeta {
    std::string author_name;
    std::string author_email;
    std::string author_date; // raw: "<seconds> <zone>"
    std::string body;
};

// Reads records that end in 0x1e, each with four fields closed by 0x1f and then the message, and
// keys them by full hash. Only four separators are consumed, so line breaks within the message are
// kept.
std::map<std::string, CommitMeta> parse_meta(const std::string& output) {
    std::map<std::string, CommitMeta> meta;
    for (std::string_view record : split(output, '\x1e')) {
        // git log puts a line break after each record, which would otherwise become part of the
        // next hash and make its lookup fail.
        while (!record.empty() && (record.front() == '\r' || record.front() == '\n'))
            record.remove_prefix(1);
        std::vector<std::string_view> fields;
        while (fields.size() < 4) {
            size_t at = record.find('\x1f');
            if (at == std::string_view::npos)
                break;
            fields.push_back(record.substr(0, at));
            record.remove_prefix(at + 1);
        }
        // The piece after the last 0x1e holds no fields and is dropped here.
        if (fields.size() != 4)
            continue;
        meta[std::string(fields[0])] = {std::string(fields[1]), std::string(fields[2]),
                                        std::string(fields[3]), trim_end(record)};
    }
    return meta;
}

struct Target {
    std::string hash; // full
    std::string old_head;
};

// The commit to reword and the head it is reworded under, after checking that it may be reworded.
Result<Target> rewordable_target(const std::string& repo, const std::string& hash) {
    TRY_VOID(check_revision(hash));
    // The suffix peels a tag to its commit and makes the run fail for a tree or a blob.
    auto resolved = git_run(repo, {"rev-parse", "--verify", "--end-of-options", hash + "^{commit}"});
    if (!resolved)
        return fail("that commit no longer exists - refresh");
    std::string target = trim_white_space(*resolved);
    std::string old_head = trim_white_space(TRY(git_run(repo, {"rev-parse", "HEAD"})));
    // The answer comes as an exit code, so "no" arrives as a failed run. A commit is its own
    // ancestor, so HEAD itself passes.
    if (!git_run(repo, {"merge-base", "--is-ancestor", target, "HEAD"}))
        return fail("that commit is not on the current branch");
    // A list that cannot be read refuses the commit too: only one shown to be unpushed is
    // rewritten.
    auto unpushed = unpushed_commits(repo);
    if (!unpushed || !unpushed->contains(target))
        return fail("this commit is already on a remote; rewording it would need a force-push, so it is not "
                    "allowed here");
    return Target{target, old_head};
}

} // namespace

Result<std::string> git_reword(const std::string& repo, const std::string& hash, const std::string& message) {
    std::string text = trim_white_space(message);
    if (text.empty())
        return fail("the commit message is empty");
    auto [target, old_head] = TRY(rewordable_target(repo, hash));

    std::string range = target + "..HEAD";
    std::vector<std::string> commits = {target};
    // Parents must come before children, since each new commit becomes the parent of the next. The
    // range leaves out the target, which is why it is put first: for A, B, C with target A the
    // list is A, B, C.
    std::string later = TRY(git_run(repo, {"rev-list", "--reverse", "--topo-order", range}));
    for (std::string_view line : diff_split_lines(later))
        if (!line.empty())
            commits.emplace_back(line);
    std::string merges = TRY(git_run(repo, {"rev-list", "--min-parents=2", range}));
    // Prints the commit and then its parents: one word for a root commit, two for an ordinary one,
    // more for a merge. The rewrite gives each commit at most one parent, so a merge would lose
    // the others.
    std::string parents_line = TRY(git_run(repo, {"rev-list", "--parents", "-n1", target}));
    auto target_parents = split_words(parents_line);
    if (!trim_white_space(merges).empty() || target_parents.size() > 2)
        return fail(
            "there is a merge between this commit and HEAD; edit it with an interactive rebase instead");
    // Stays empty for a root commit, whose replacement then gets no "-p" either.
    std::optional<std::string> parent;
    if (target_parents.size() == 2)
        parent = std::string(target_parents[1]);

    // The hashes go in through standard input, so a long branch cannot exceed the limit on
    // argument length.
    std::string listed = join(commits, "\n") + "\n";
    auto meta = parse_meta(TRY(git_run_env(
        repo,
        {"log", "--stdin", "--no-walk=unsorted", "--date=raw", "--format=%H%x1f%an%x1f%ae%x1f%ad%x1f%B%x1e"},
        {}, listed)));

    for (const std::string& commit : commits) {
        auto found = meta.find(commit);
        if (found == meta.end())
            return fail("a commit of the branch could not be read - refresh and try again");
        const CommitMeta& info = found->second;
        // The old tree is reused as it is, so neither the index nor the work tree is touched.
        GitArgs args = {"commit-tree", commit + "^{tree}"};
        if (parent)
            args.insert(args.end(), {"-p", *parent});
        GitEnv env = {{"GIT_AUTHOR_NAME", info.author_name},
                      {"GIT_AUTHOR_EMAIL", info.author_email},
                      {"GIT_AUTHOR_DATE", info.author_date}};
        std::string body = commit == target ? text : info.body;
        // commit-tree reads the message from its input and prints the new hash, the parent for the
        // next round. A failure here returns before HEAD has moved, so the branch stays as it was.
        parent = trim_white_space(TRY(git_run_env(repo, args, env, body + "\n")));
    }
    // The parent is set by now, because the list holds at least the target. old_head was read
    // before the commits were listed, so a HEAD moved since then makes git refuse the update.
    TRY(git_run(repo, {"update-ref", "-m", "tallowbrook: reword commit message", "HEAD", *parent, old_head}));
    return trim_white_space(TRY(git_run(repo, {"rev-parse", "--short", "HEAD"})));
}
