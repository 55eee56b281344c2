/*
 * Adds and removes a fixed block of two lines in a repository's exclude file. Both directions work
 * alike: git names the file, the lock is taken, the text is read and searched for the block, and
 * it is written back whole if it has to change. Removal first asks git for its worktrees and stops
 * while one still lies in the tries' folder.
 */
#include "turns/try_exclude.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/runner.hpp"

#include <mutex>

namespace {

// Searched for and erased as one exact text: after a change of wording here, blocks already
// written to a repository would no longer be found.
constexpr std::string_view owned_lines =
    "# Tallowbrook: the worktrees of its parallel tries (removed with the last one)\n/.claude/worktrees/\n";
constexpr size_t exclude_limit = 1 << 20;

// Parallel tries start together: one read-and-replace of the file at a time.
std::mutex exclude_lock;

// git may answer relative to the folder asked about: .git/info/exclude for /r becomes
// /r/.git/info/exclude. In a linked worktree it names the main repository's file, which the
// worktrees share.
Result<fs::path> exclude_file(const std::string& folder) {
    fs::path path = trim_white_space(TRY(git_run(folder, {"rev-parse", "--git-path", "info/exclude"})));
    return path.is_relative() ? fs::path(folder) / path : path;
}

Result<std::string> read_exclude(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error))
        return std::string();
    size_t size = 0;
    std::optional<std::string> text = TRY(read_file_limited(path, exclude_limit, size));
    if (!text)
        return fail(path.string() + " is too large to change");
    return std::move(*text);
}

// Replaced whole, keeping the file's mode (git writes it readable to all).
Result<void> write_exclude(const fs::path& path, const std::string& text) {
    std::error_code error;
    // Read ahead of the replacement, so that the old mode can be put back after it; a new file
    // gets 0644.
    fs::perms mode = fs::exists(path, error) ? fs::status(path, error).permissions()
                                             : fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read;
    TRY_VOID(make_dirs(path.parent_path()));
    TRY_VOID(write_file_atomic(path, text, ".tallowbrook-tmp"));
    fs::permissions(path, mode, error);
    return {};
}

// Where our lines stand, at the start of a line; npos when they are not there.
size_t owned_at(const std::string& text) {
    // After a first line "*.o" with its line break the block is found at 4. The same text in the
    // middle of a line is passed over.
    for (size_t at = text.find(owned_lines); at != std::string::npos; at = text.find(owned_lines, at + 1))
        if (at == 0 || text[at - 1] == '\n')
            return at;
    return std::string::npos;
}

// Whether a worktree git lists is still there, directly in `main`'s .claude/worktrees.
Result<bool> try_worktree_left(const std::string& main) {
    std::error_code error;
    fs::path folder = fs::canonical(main, error) / ".claude" / "worktrees";
    if (error)
        return fail(main + ": " + error.message());
    // With -z the fields end in NUL, so a line break in a path cannot split it.
    std::string listing = TRY(git_run(main, {"worktree", "list", "--porcelain", "-z"}));
    for (const std::string& field : split(listing, '\0')) {
        if (!field.starts_with("worktree "))
            continue;
        // A worktree whose folder is gone lists nothing any more.
        fs::path worktree = fs::canonical(field.substr(9), error);
        if (!error && worktree.parent_path() == folder)
            return true;
    }
    return false;
}

} // namespace

Result<void> exclude_try_worktrees(const std::string& folder) {
    fs::path path = TRY(exclude_file(folder));
    std::lock_guard lock(exclude_lock);
    std::string text = TRY(read_exclude(path));
    if (owned_at(text) != std::string::npos)
        return {};
    // Without this the marker would join an unfinished last line and change the user's own
    // pattern.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += owned_lines;
    return write_exclude(path, text);
}

Result<void> drop_try_worktrees_exclude(const std::string& main) {
    if (TRY(try_worktree_left(main)))
        return {};
    fs::path path = TRY(exclude_file(main));
    std::lock_guard lock(exclude_lock);
    std::string text = TRY(read_exclude(path));
    size_t at = owned_at(text);
    if (at == std::string::npos)
        return {};
    text.erase(at, owned_lines.size());
    return write_exclude(path, text);
}
