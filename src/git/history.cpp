/*
 * Reads branches, authors, commits and their changes by running git and cutting its output into
 * fields. The formats put the byte 0x1f between fields, so spaces and commas in names do no harm.
 * The changes of a commit are those against its first parent, which commit_parent finds and the
 * revision functions then take as the left side. A failed git command is handed on to the caller,
 * except while looking for the branches that hold a commit, where it leaves the list empty.
 */
#include "git/history.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/diff.hpp"
#include "git/fields.hpp"
#include "git/history_log.hpp"
#include "git/runner.hpp"

namespace {

// Six fields, in the order gv_branches_read takes them by index. for-each-ref writes a byte as
// %1f, where the format of `git show` below needs %x1f.
constexpr const char* branch_format = "--format=%(refname)%1f%(refname:short)%1f%(objectname:short)%1f"
                                      "%(upstream:short)%1f%(upstream:track,nobracket)%1f%(HEAD)";
// Nine fields, with the message (%B) last because it is free text of many lines.
constexpr const char* detail_format = "--format=%H%x1f%an%x1f%ae%x1f%at%x1f%cn%x1f%ce%x1f%ct%x1f%D%x1f%B";

uint32_t count_of(std::string_view text) {
    uint64_t value = read_unsigned(text).value_or(0);
    // A count that does not fit is dropped to 0 instead of being cut to its low 32 bits.
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

// git's "ahead 2, behind 1", "behind 3" or "gone".
void read_tracking(std::string_view state, BranchInfo& branch) {
    // "ahead 2, behind 1" splits into "ahead 2" and " behind 1"; the trim removes the space that
    // would defeat the prefix test. A side that is not named keeps the count it had.
    for (const std::string& part : split(state, ',')) {
        std::string piece = trim_white_space(part);
        if (piece.starts_with("ahead "))
            branch.ahead = count_of(std::string_view(piece).substr(6));
        else if (piece.starts_with("behind "))
            branch.behind = count_of(std::string_view(piece).substr(7));
    }
    branch.gone = state.find("gone") != std::string_view::npos;
}

// The branches holding the commit; empty when git cannot tell.
std::vector<std::string> branches_containing(const std::string& repo, const std::string& hash) {
    std::vector<std::string> names;
    // `git branch` takes no --end-of-options: it is given the resolved hash.
    auto commit = resolve_commit(repo, hash);
    // Not an error for the caller: the rest of the commit's details can still be shown.
    if (!commit)
        return names;
    auto read = git_read(repo, {"branch", "-a", "--contains", *commit, "--format=%(refname)"});
    if (!read)
        return names;
    // Full names, so that a detached HEAD's "(HEAD detached at …)" line is not taken for a branch.
    for (std::string_view line : diff_split_lines(read->output.stdout)) {
        std::string name = trim_white_space(line);
        // The prefix is cut off, so "refs/heads/main" gives "main" and "refs/remotes/origin/main"
        // gives "origin/main". A remote's "/HEAD" only points to another branch and is left out.
        for (std::string_view kind : {"refs/heads/", "refs/remotes/"}) {
            if (name.starts_with(kind) && !name.ends_with("/HEAD")) {
                names.push_back(name.substr(kind.size()));
                break;
            }
        }
    }
    return names;
}

} // namespace

// Gives the full hash of the commit a revision stands for. "^{commit}" follows an annotated tag to
// its commit and makes git fail on a tree or a blob. The trim removes git's line end, so the
// result can be used as an argument.
Result<std::string> resolve_commit(const std::string& repo, const std::string& revision) {
    TRY_VOID(check_revision(revision));
    std::string output =
        TRY(git_read(repo, {"rev-parse", "--verify", "--end-of-options", revision + "^{commit}"}))
            .output.stdout;
    return trim_white_space(output);
}

Result<std::vector<BranchInfo>> gv_branches_read(const std::string& repo) {
    std::string output =
        TRY(git_read(repo, {"for-each-ref", branch_format, "refs/heads", "refs/remotes"})).output.stdout;
    std::vector<BranchInfo> branches;
    for (std::string_view line : diff_split_lines(output)) {
        // With this limit the line is split at each separator.
        auto fields = split_at_most(line, '\x1f', std::string_view::npos);
        // The count is tested first, since the indexes up to 5 below rely on it. A ref ending in
        // "/HEAD", such as "refs/remotes/origin/HEAD", is an alias and no branch of its own.
        if (fields.size() < 6 || fields[0].ends_with("/HEAD"))
            continue;
        BranchInfo branch;
        branch.name = std::string(fields[1]);
        // Decided by the full name: a local branch may itself be called "origin/x", so the short
        // name cannot tell.
        branch.remote = fields[0].starts_with("refs/remotes/");
        branch.head = trim_white_space(fields[5]) == "*";
        branch.hash = std::string(fields[2]);
        // Without an upstream the field is empty, and the optional stays unset.
        if (!fields[3].empty())
            branch.upstream = std::string(fields[3]);
        read_tracking(fields[4], branch);
        branches.push_back(std::move(branch));
    }
    return branches;
}

// Names come in git's order, most commits first, with merges not counted. Naming a revision
// matters, as shortlog without one may read a log from its standard input.
Result<std::vector<std::string>> gv_authors_read(const std::string& repo) {
    std::string output =
        TRY(git_read(repo, {"shortlog", "-sn", "--all", "--no-merges", "HEAD"})).output.stdout;
    std::vector<std::string> authors;
    for (std::string_view line : diff_split_lines(output)) {
        // A line looks like "   12", a tab, then the name; the count before the tab is dropped.
        size_t tab = line.find('\t');
        if (tab != std::string_view::npos)
            authors.push_back(trim_white_space(line.substr(tab + 1)));
    }
    return authors;
}

Result<CommitDetail> gv_detail_read(const std::string& repo, const std::string& hash) {
    TRY_VOID(check_revision(hash));
    std::string output =
        TRY(git_read(repo, {"show", "-s", detail_format, "--end-of-options", hash})).output.stdout;
    // The limit of 9 keeps the message whole even if it contains the separator byte itself.
    auto fields = split_at_most(output, '\x1f', 9);
    if (fields.size() < 9)
        return fail("could not read that commit");
    CommitDetail detail;
    detail.hash = std::string(fields[0]);
    detail.author = std::string(fields[1]);
    detail.email = std::string(fields[2]);
    detail.author_ms = seconds_to_ms(fields[3]);
    detail.committer = std::string(fields[4]);
    detail.committer_email = std::string(fields[5]);
    detail.commit_ms = seconds_to_ms(fields[6]);
    detail.refs = refs_parse(fields[7]);
    // Only the end is trimmed, where git adds line breaks; the start of the message stays as
    // written.
    detail.message = trim_end(fields[8]);
    // Runs further git commands, and their failure leaves this list empty without failing the
    // whole read.
    detail.branches = branches_containing(repo, hash);
    return detail;
}

// rev-list prints the commit's own hash followed by its parents, so the second word is the first
// parent, also for a merge. A root commit prints one word only; the empty tree then stands in as
// its parent, and all its files show as added.
Result<std::string> commit_parent(const std::string& repo, const std::string& hash) {
    TRY_VOID(check_revision(hash));
    std::string output =
        TRY(git_read(repo, {"rev-list", "--parents", "-n1", "--end-of-options", hash})).output.stdout;
    auto words = split_white_space(output);
    if (words.size() < 2)
        return std::string(empty_tree_hash);
    return std::string(words[1]);
}

// For a merge this lists what changed against its first parent, not against the others.
Result<std::vector<ChangedFile>> gv_files_read(const std::string& repo, const std::string& hash) {
    std::string parent = TRY(commit_parent(repo, hash));
    return revision_changed_files(repo, {}, parent, hash, true);
}

Result<DiffFile> gv_diff_read(const std::string& repo, const std::string& hash, const std::string& file,
                              const std::optional<std::string>& old_file, bool ignore_whitespace) {
    std::string parent = TRY(commit_parent(repo, hash));
    // The label of the left side is the parent's first 8 characters, or empty for a root commit,
    // whose left side is no commit.
    std::string base = parent == empty_tree_hash ? std::string() : parent.substr(0, 8);
    // `old_file` is the path on the parent's side, given when the file was renamed; without it
    // both sides use the same path.
    return revision_file_diff(repo, {}, parent, hash, old_file.value_or(file), file, ignore_whitespace, base);
}

// A missing upstream is written as null, so the key is always there.
Json branch_info_to_value(const BranchInfo& branch) {
    Json value = Json::object();
    value["name"] = branch.name;
    value["remote"] = branch.remote;
    value["head"] = branch.head;
    value["hash"] = branch.hash;
    value["upstream"] = branch.upstream ? Json(*branch.upstream) : Json(nullptr);
    value["ahead"] = branch.ahead;
    value["behind"] = branch.behind;
    value["gone"] = branch.gone;
    return value;
}

// Both times are numbers in milliseconds, converted from git's seconds when the commit was read.
Json commit_detail_to_value(const CommitDetail& detail) {
    Json value = Json::object();
    value["hash"] = detail.hash;
    value["author"] = detail.author;
    value["email"] = detail.email;
    value["author_ms"] = detail.author_ms;
    value["committer"] = detail.committer;
    value["committer_email"] = detail.committer_email;
    value["commit_ms"] = detail.commit_ms;
    value["refs"] = detail.refs;
    value["message"] = detail.message;
    value["branches"] = detail.branches;
    return value;
}
