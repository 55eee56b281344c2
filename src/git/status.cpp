/*
 * Asks git for the state of a work tree and turns the answer into a WorkStatus, then into JSON.
 * work_status_read runs the commands and hands the raw output to work_status_parse, which starts
 * no process and only fills the struct. Folders of nested repositories are removed after parsing,
 * and the remotes and any unfinished operation come from further git runs. Only a failure of the
 * status run itself is an error; the later runs fall back to "no remote" and "no operation".
 */
#include "git/status.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/runner.hpp"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The whole text must be one number: "12" gives 12, while "12x", "+12", an empty text or a value
// past 32 bits gives none.
std::optional<uint32_t> read_u32(std::string_view text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Splits at single blanks into at most `limit` pieces; the last keeps any further blanks.
std::vector<std::string_view> split_fields(std::string_view text, size_t limit) {
    std::vector<std::string_view> pieces;
    size_t at = 0;
    // Stops one piece short of the limit so that the rest stays whole: "a b c d" with limit 3
    // gives "a", "b", "c d". That keeps file names with blanks intact. Too few blanks give fewer
    // pieces, which callers check for.
    while (pieces.size() + 1 < limit) {
        size_t blank = text.find(' ', at);
        if (blank == std::string_view::npos)
            break;
        pieces.push_back(text.substr(at, blank - at));
        at = blank + 1;
    }
    pieces.push_back(text.substr(at));
    return pieces;
}

// Drops the leading signs and reads the rest: "+3" gives 3 and "-2" gives 2, both as plain counts.
// Text that is no number counts as 0.
uint32_t count_after(std::string_view piece, char sign) {
    while (!piece.empty() && piece.front() == sign)
        piece.remove_prefix(1);
    return read_u32(piece).value_or(0);
}

// One side of git's two-letter code, 0 for the index and 1 for the work tree: "M." gives "M" at 0
// and an empty text at 1. A code that is too short also gives an empty text.
std::string status_letter(std::string_view xy, size_t at) {
    if (at >= xy.size() || xy[at] == '.')
        return {};
    return std::string(1, xy[at]);
}

// Paths are git's raw bytes; the page gets text that turns back into the same bytes.
std::string path_text(std::string_view path) { return raw_name_text(path); }

StatusFile entry(std::string_view xy, std::string_view path) {
    return {path_text(path), std::nullopt, status_letter(xy, 0), status_letter(xy, 1), false};
}

// A failed run and an empty answer look the same to the caller, so this suits only questions where
// both mean "none".
std::string read_output(const std::string& repo, const GitArgs& args) {
    auto read = git_read(repo, args);
    return read ? read->output.stdout : std::string();
}

// With every untracked file listed, git names a folder only for a repository or worktree of its
// own inside this one ("vendor/lib/"): that is nothing to add as a file.
void drop_nested_repositories(std::vector<StatusFile>& files) {
    std::erase_if(files,
                  [](const StatusFile& file) { return file.unstaged == "?" && file.path.ends_with('/'); });
}

} // namespace

void work_status_parse(std::string_view output, WorkStatus& status) {
    std::vector<std::string_view> records;
    // Output that ends in a NUL leaves one empty record at the end; it matches no prefix below and
    // is skipped. The records are views into `output`, which must outlive them.
    for (size_t at = 0; at <= output.size();) {
        size_t nul = output.find('\0', at);
        if (nul == std::string_view::npos)
            nul = output.size();
        records.push_back(output.substr(at, nul - at));
        at = nul + 1;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        std::string_view record = records[i];
        if (record.starts_with("# branch.head ")) {
            status.branch = std::string(record.substr(14));
            status.detached = status.branch == "(detached)";
        } else if (record.starts_with("# branch.upstream ")) {
            status.upstream = std::string(record.substr(18));
        } else if (record.starts_with("# branch.ab ")) {
            // "+3 -1" means 3 commits ahead and 1 behind. git leaves this line out when there is
            // no upstream to compare with, and the counts then keep their earlier values.
            auto words = split_words(record.substr(12));
            status.ahead = words.size() > 0 ? count_after(words[0], '+') : 0;
            status.behind = words.size() > 1 ? count_after(words[1], '-') : 0;
        } else if (record.starts_with("1 ")) {
            // Seven fields come before the path (the two-letter code, the submodule state, three
            // modes, two hashes), so the path is the eighth piece. A record with fewer is ignored.
            auto pieces = split_fields(record.substr(2), 8);
            if (pieces.size() == 8)
                status.files.push_back(entry(pieces[0], pieces[7]));
        } else if (record.starts_with("2 ")) {
            // One piece more than an ordinary change: the rename or copy score stands before the
            // path.
            auto pieces = split_fields(record.substr(2), 9);
            // The source path is the next record, taken here and never read as a record itself.
            std::string_view source = i + 1 < records.size() ? records[i + 1] : std::string_view();
            // Skipped even when the record is malformed. Otherwise an old file named "? x" would
            // be taken for an untracked file.
            ++i;
            if (pieces.size() == 9) {
                StatusFile file = entry(pieces[0], pieces[8]);
                file.old_path = path_text(source);
                status.files.push_back(std::move(file));
            }
        } else if (record.starts_with("u ")) {
            // An unmerged record carries four modes and three hashes, which puts the path tenth.
            // The two letters are left empty, so `conflict` alone marks the file.
            auto pieces = split_fields(record.substr(2), 10);
            if (pieces.size() == 10)
                status.files.push_back({path_text(pieces[9]), std::nullopt, "", "", true});
        } else if (record.starts_with("? ")) {
            status.files.push_back({path_text(record.substr(2)), std::nullopt, "", "?", false});
        }
    }
}

Result<WorkStatus> work_status_read(const std::string& repo) {
    GitRead read =
        TRY(git_read(repo, {"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all"}));
    WorkStatus status;
    status.repo = repo;
    work_status_parse(read.output.stdout, status);
    drop_nested_repositories(status.files);
    // `git remote` prints one name per line, so any text left after trimming means at least one
    // remote.
    status.has_remote = !trim_white_space(utf8_lossy(read_output(repo, {"remote"}))).empty();
    status.operation = git_operation_in_progress(repo);
    return status;
}

std::optional<std::string> git_operation_in_progress(const std::string& repo) {
    // Asked of git because in a linked worktree ".git" is a file, and the markers lie in that
    // worktree's own git directory elsewhere.
    auto read = git_read(repo, {"rev-parse", "--git-dir"});
    if (!read)
        return std::nullopt;
    fs::path git_dir = trim_white_space(read->output.stdout);
    // git may answer ".git", relative to the repository; left as it is, the path would be looked
    // up from this process's current directory.
    if (git_dir.is_relative())
        git_dir = fs::path(repo) / git_dir;
    // Tried in order, rebase first: a rebase can stop in the middle of a pick or a merge and leave
    // that step's marker too, and the answer must still be "rebase".
    static const std::pair<const char*, const char*> markers[] = {
        {"rebase-merge", "rebase"},          {"rebase-apply", "rebase"}, {"MERGE_HEAD", "merge"},
        {"CHERRY_PICK_HEAD", "cherry-pick"}, {"REVERT_HEAD", "revert"},
    };
    for (const auto& [name, operation] : markers) {
        std::error_code error;
        // The overload with an error code does not throw; a marker that cannot be examined counts
        // as absent.
        if (fs::exists(git_dir / name, error))
            return std::string(operation);
    }
    return std::nullopt;
}

Json work_status_to_value(const WorkStatus& status) {
    Json files = Json::array();
    for (const StatusFile& file : status.files) {
        Json value = Json::object();
        value["path"] = file.path;
        // Absent optionals are written as null, here and below, so each key is present in every
        // answer.
        value["old_path"] = file.old_path ? Json(*file.old_path) : Json(nullptr);
        value["staged"] = file.staged;
        value["unstaged"] = file.unstaged;
        value["conflict"] = file.conflict;
        files.push_back(std::move(value));
    }
    Json value = Json::object();
    value["repo"] = status.repo;
    value["branch"] = status.branch;
    value["detached"] = status.detached;
    value["upstream"] = status.upstream ? Json(*status.upstream) : Json(nullptr);
    value["ahead"] = status.ahead;
    value["behind"] = status.behind;
    value["has_remote"] = status.has_remote;
    value["operation"] = status.operation ? Json(*status.operation) : Json(nullptr);
    value["files"] = std::move(files);
    return value;
}
