/*
 * Saves, lists, restores and deletes named sets of changes, each kept as an ordinary git stash
 * whose message starts with a fixed prefix. Callers hold a stash commit's hash, while git's pop
 * and drop want a position, so shelf_apply and shelf_drop go through shelf_index first. shelf_save
 * learns what git did by comparing the top of the stash before and after the push. Nothing is
 * cached here: the repository holds all the state, and listings ask git again.
 */
#include "git/shelves.hpp"

#include "core/utf8.hpp"
#include "git/diff_rows.hpp"
#include "git/fields.hpp"
#include "git/oplog.hpp"
#include "git/runner.hpp"
#include "git/status.hpp"

#include <algorithm>

namespace {

// Written by shelf_save and searched for by shelf_entry_read. Changing it hides the shelves
// already saved, since their messages keep the old text.
constexpr std::string_view prefix = "tallowbrook: ";
const char* const gone = "that shelf no longer exists - refresh";

// `stash show --name-status -z`: a status, then one path, or two (old, new) for a rename or copy.
std::vector<ShelfFile> shelf_files_parse(std::string_view output) {
    std::vector<std::string_view> pieces;
    for (std::string_view piece : split_nul(output))
        if (!piece.empty())
            pieces.push_back(piece);
    std::vector<ShelfFile> files;
    // A status with no path after it ends the loop, so cut output gives a shorter list and no read
    // past the end.
    for (size_t i = 0; i + 1 < pieces.size();) {
        std::string_view status = pieces[i];
        bool two_paths = status.starts_with('R') || status.starts_with('C');
        if (two_paths) {
            if (i + 2 >= pieces.size())
                break;
            // Only the letter of a rename or copy is kept, its similarity score dropped. The
            // pieces "R100", "a.txt", "b.txt", "M", "c.txt" give R with b.txt, move i from 0 to 3,
            // then give M with c.txt.
            files.push_back({std::string(1, status[0]), raw_name_text(pieces[i + 2])});
            i += 3;
        } else {
            files.push_back({std::string(status), raw_name_text(pieces[i + 1])});
            i += 2;
        }
    }
    return files;
}

// The first line, its carriage return dropped, trimmed; "changes" when that leaves nothing.
std::string shelf_name(const std::string& name) {
    std::string line = trim_white_space(first_line(name));
    return line.empty() ? std::string("changes") : line;
}

// The hash of the newest stash commit. With -q, a repository that has no stash makes git exit
// non-zero without a message, so "no stash" and "git failed" both come back as none.
std::optional<std::string> stash_head(const std::string& repo) {
    auto read = git_read(repo, {"rev-parse", "--verify", "-q", "refs/stash"});
    if (!read)
        return std::nullopt;
    return trim_white_space(read->output.stdout);
}

} // namespace

std::optional<Shelf> shelf_entry_read(const std::string& repo, std::string_view line) {
    auto fields = split_at_most(line, '\x1f', 3);
    if (fields.size() < 3)
        return std::nullopt;
    // Searched for, not expected at the start, because git puts the branch ahead of the message:
    // in "On main: tallowbrook: fix" the prefix is found at 9 and the name starts at 22.
    size_t at = fields[2].find(prefix);
    if (at == std::string_view::npos)
        return std::nullopt;
    Shelf shelf;
    shelf.id = std::string(fields[0]);
    shelf.name = std::string(fields[2].substr(at + prefix.size()));
    shelf.time_ms = seconds_to_ms(fields[1]);
    // A failed listing still gives the shelf, with no files, so it can be applied or deleted all
    // the same.
    auto listing = git_read(repo, {"stash", "show", "--include-untracked", "--name-status", "-z", shelf.id});
    if (listing)
        shelf.files = shelf_files_parse(listing->output.stdout);
    return shelf;
}

std::vector<Shelf> shelf_list(const std::string& repo) {
    std::vector<Shelf> shelves;
    auto read = git_read(repo, {"stash", "list", "--format=%H%x1f%ct%x1f%gs"});
    if (!read)
        return shelves;
    // Each line that is a shelf costs one more git run, for its files; other stashes are passed
    // over before that.
    for (std::string_view line : diff_split_lines(read->output.stdout))
        if (auto shelf = shelf_entry_read(repo, line))
            shelves.push_back(std::move(*shelf));
    return shelves;
}

Result<std::string> shelf_index(const std::string& repo, const std::string& id) {
    auto read = git_read(repo, {"stash", "list", "--format=%H"});
    if (!read)
        return fail(gone);
    // Counts every stash, the user's own included, because git numbers them together: a hash on
    // the third line gives "stash@{2}". The number holds only until a stash is added or removed,
    // so it is looked up right before use and not stored.
    size_t position = 0;
    for (std::string_view line : diff_split_lines(read->output.stdout)) {
        if (trim_white_space(line) == id)
            return "stash@{" + std::to_string(position) + "}";
        ++position;
    }
    return fail(gone);
}

Result<std::string> shelf_save(const std::string& repo, const std::string& name,
                               const std::vector<std::string>& paths) {
    // Without any path after "--", git would stash every change in the work tree.
    if (paths.empty())
        return fail("nothing to shelve");
    std::string message = std::string(prefix) + shelf_name(name);
    // The paths are work_status's texts: git gets their raw bytes.
    std::vector<std::string> raw_paths = raw_names_bytes(paths);
    std::optional<std::string> before = stash_head(repo);
    auto pushed = git_write(
        repo, git_pathspec_args({"stash", "push", "--include-untracked", "-q", "-m", message}, raw_paths));
    if (!pushed) {
        // git can make the stash and then fail (both paths of a staged rename), leaving the files in
        // place: a shelf the page never hears of must not stay behind.
        std::optional<std::string> after = stash_head(repo);
        // Drops the top stash only if this push put it there; otherwise an older stash of the
        // user's would be lost. The drop's own result is ignored, as the push's error is the one
        // to report.
        if (after && after != before)
            (void)git_run(repo, {"stash", "drop", "-q", "stash@{0}"});
        return fail(pushed.error());
    }
    // Unchanged files make no stash, and an older shelf's id must not be answered as the new one.
    std::optional<std::string> id = stash_head(repo);
    if (!id || id == before)
        return fail("git made no stash - were the files unchanged?");
    git_log_info("shelve " + repo + ": " + std::to_string(paths.size()) + " file(s)");
    return *id;
}

Result<ShelfApplied> shelf_apply(const std::string& repo, const std::string& id) {
    std::string ref = TRY(shelf_index(repo, id));
    // Run through git_output because a non-zero exit is not yet a failure here: a pop that ends in
    // conflicts also exits that way.
    GitOutput popped =
        TRY(git_output(repo, {"stash", "pop", "-q", ref}, {}, std::nullopt, GitTrust::UserWrite));
    ShelfApplied applied;
    if (popped.code == 0 && popped.signal == 0) {
        applied.message = "Changes are back in the working tree.";
    } else {
        auto status = work_status_read(repo);
        // Conflicted files in the status tell a pop that needs merging from one git refused. If
        // the status cannot be read, it counts as no conflicts and git's own message is returned.
        bool conflicts = status && std::any_of(status->files.begin(), status->files.end(),
                                               [](const StatusFile& file) { return file.conflict; });
        if (!conflicts) {
            if (!popped.stderr.empty())
                return fail(popped.stderr);
            // Standard output is raw bytes, unlike the decoded standard error, so it is made valid
            // UTF-8 before it becomes an error text.
            return fail(trim_white_space(utf8_lossy(popped.stdout)));
        }
        applied.conflicts = true;
        applied.message =
            "Some files need merging. Resolve them below; the shelf is kept until you delete it.";
    }
    git_log_info("unshelve " + repo + ": conflicts=" + (applied.conflicts ? "true" : "false"));
    return applied;
}

Result<void> shelf_drop(const std::string& repo, const std::string& id) {
    // An id that is no longer in the list fails here, before git is asked to drop anything.
    std::string ref = TRY(shelf_index(repo, id));
    TRY(git_run(repo, {"stash", "drop", "-q", ref}));
    return {};
}

Json shelf_to_value(const Shelf& shelf) {
    Json files = Json::array();
    for (const ShelfFile& file : shelf.files)
        files.push_back(Json{{"status", file.status}, {"path", file.path}});
    Json value = Json::object();
    value["id"] = shelf.id;
    value["name"] = shelf.name;
    value["time_ms"] = shelf.time_ms;
    value["files"] = std::move(files);
    return value;
}

Json shelf_applied_to_value(const ShelfApplied& applied) {
    Json value = Json::object();
    value["conflicts"] = applied.conflicts;
    value["message"] = applied.message;
    return value;
}
