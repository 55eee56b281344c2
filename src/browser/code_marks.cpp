/*
 * Places a file in its git repository and turns the output of `git diff` and `git blame` into JSON
 * line ranges. Each public function that takes a root starts with code_locate_in_repo, and the
 * diff and blame commands then run from the repository's top with the path as seen from there. A
 * file that cannot be placed gives null, an empty untracked change list or an error, depending on
 * the function. The parsers work line by line through for_each_line and keep their state in the
 * variables their lambdas capture.
 */
#include "browser/code_marks.hpp"

#include "browser/code.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/inside_root.hpp"
#include "git/runner.hpp"

#include <charconv>
#include <map>
#include <optional>

namespace {

struct RepoPath {
    std::string repo;
    std::string path;
};

// Which repository holds the root's file, and its path there; none when it cannot be placed.
std::optional<RepoPath> code_locate_in_repo(const std::string& root, const std::string& path) {
    // Only success matters here, the resolved path is dropped: a path that does not resolve inside
    // the root never reaches git.
    if (!resolve_inside_root(root, path))
        return std::nullopt;
    auto top = git_run(root, {"rev-parse", "--show-toplevel"});
    if (!top)
        return std::nullopt;
    auto prefix = git_run(root, {"rev-parse", "--show-prefix"});
    // With the root at "src" inside the repository, git prints the prefix "src/", so "a.cpp"
    // becomes "src/a.cpp". At the top the prefix is empty and the path stays as it is.
    return RepoPath{trim_white_space(*top), (prefix ? trim_white_space(*prefix) : std::string()) + path};
}

// Zero stands for failure as well as for a real 0: "+7" gives 7, while "7a", an empty text or a
// value too large for Number gives 0.
template <typename Number>
Number read_number(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    Number value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

// Lines as git prints them: split at line feeds, a carriage return before one dropped.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    // A final line feed adds no empty line: "a\nb\n" visits "a" and "b". Each line is a view into
    // `text`, so a visitor must copy what it wants to keep.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        visit(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

Json change(uint32_t from, uint32_t to, const char* kind) {
    return Json{{"from", from}, {"to", to}, {"kind", kind}};
}

Json changes_value(Json changes, bool tracked) {
    return Json{{"changes", std::move(changes)}, {"tracked", tracked}};
}

// What blame tells about one commit. Porcelain output gives these details only the first time a
// commit appears, so they are kept for its later lines.
struct BlameCommit {
    std::string short_id;
    std::string author;
    uint64_t time_ms = 0;
    std::string summary;
    bool uncommitted = false;
};

std::optional<std::string_view> after(std::string_view line, std::string_view key) {
    if (!line.starts_with(key))
        return std::nullopt;
    return line.substr(key.size());
}

} // namespace

std::pair<uint32_t, uint32_t> code_hunk_range(std::string_view side) {
    // A count left out means one line: "5,2" gives {5, 2} and "3" gives {3, 1}.
    size_t comma = side.find(',');
    uint32_t start = read_number<uint32_t>(side.substr(0, comma));
    if (comma == std::string_view::npos)
        return {start, 1};
    return {start, read_number<uint32_t>(side.substr(comma + 1))};
}

bool is_blame_commit_id(std::string_view word) {
    if (word.size() != 40 && word.size() != 64)
        return false;
    // The cast matters: isxdigit is undefined for a negative char, which a non-ASCII byte can be.
    for (char c : word)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

Json code_in_repo(const std::string& root, const std::string& path) {
    std::optional<RepoPath> located = code_locate_in_repo(root, path);
    if (!located)
        return nullptr;
    return Json{{"repo", located->repo}, {"path", located->path}};
}

Result<Json> code_changes(const std::string& root, const std::string& path) {
    std::optional<RepoPath> located = code_locate_in_repo(root, path);
    if (!located)
        return changes_value(Json::array(), false);
    // --error-unmatch makes ls-files fail for a path that is not in the index, so an untracked
    // file is told apart from a tracked one without changes.
    if (!git_run(located->repo, git_pathspec_args({"ls-files", "--error-unmatch"}, {located->path})))
        return changes_value(Json::array(), false);
    // The exit code is not judged: a repository without a commit gives no changes, still tracked.
    GitOutput diff = TRY(
        git_output(located->repo, git_pathspec_args({"diff", "--no-color", "--no-ext-diff", "-U0", "HEAD"},
                                                    {located->path})));

    Json changes = Json::array();
    for_each_line(utf8_lossy(diff.stdout), [&](std::string_view line) {
        // Content lines of a diff begin with a sign, a space or a backslash, so "@@ " at the start
        // of a line marks a hunk header.
        if (!line.starts_with("@@ "))
            return;
        std::vector<std::string_view> pieces = split_words(line);
        if (pieces.size() < 3)
            return;
        std::string_view old_side = pieces[1], new_side = pieces[2];
        while (old_side.starts_with('-'))
            old_side.remove_prefix(1);
        while (new_side.starts_with('+'))
            new_side.remove_prefix(1);
        uint32_t old_count = code_hunk_range(old_side).second;
        auto [start, count] = code_hunk_range(new_side);
        if (count > 0)
            changes.push_back(change(start, start + count - 1, old_count == 0 ? "A" : "M"));
        else
            changes.push_back(change(start == 0 ? 1 : start, start == 0 ? 1 : start, "D"));
    });
    return changes_value(std::move(changes), true);
}

Result<Json> code_annotate(const std::string& root, const std::string& path) {
    std::optional<RepoPath> located = code_locate_in_repo(root, path);
    if (!located)
        return fail("this file is not in a git repository");
    std::string output =
        TRY(git_run(located->repo, git_pathspec_args({"blame", "--porcelain"}, {located->path})));

    // Adding to a std::map does not move its other entries, so `current` stays valid while new
    // commits come in.
    std::map<std::string, BlameCommit, std::less<>> commits;
    BlameCommit* current = nullptr;
    uint32_t line_number = 0;
    Json ranges = Json::array();
    for_each_line(output, [&](std::string_view line) {
        // A tab starts the line's content, which ends the record opened by the last commit header;
        // by now the details of that commit are known.
        if (line.starts_with('\t')) {
            if (current == nullptr)
                return;
            if (!ranges.empty() && ranges.back()["short"] == current->short_id &&
                ranges.back()["to"].get<uint32_t>() + 1 == line_number) {
                ranges.back()["to"] = line_number;
            } else {
                ranges.push_back(Json{{"from", line_number},
                                      {"to", line_number},
                                      {"short", current->short_id},
                                      {"author", current->author},
                                      {"time_ms", current->time_ms},
                                      {"summary", current->summary},
                                      {"uncommitted", current->uncommitted}});
            }
            // Until the next header there is no commit to fill in, so stray lines are skipped.
            current = nullptr;
            return;
        }
        std::vector<std::string> words = split(line, ' ');
        if (!words.empty() && is_blame_commit_id(words[0])) {
            // A header holds the commit id, the line in the original file and the line in the
            // final file; the third word is the one shown.
            line_number = words.size() > 2 ? read_number<uint32_t>(words[2]) : 0;
            auto [entry, added] = commits.try_emplace(words[0]);
            // A commit seen before keeps the details read at its first header. Blame gives lines
            // that are not committed yet an id of all zeros.
            if (added) {
                entry->second.short_id = words[0].substr(0, 8);
                entry->second.uncommitted = words[0].find_first_not_of('0') == std::string::npos;
            }
            current = &entry->second;
            return;
        }
        if (current == nullptr)
            return;
        // The keys include their trailing space, so "author " does not match an "author-time "
        // line.
        if (auto rest = after(line, "author "))
            current->author = std::string(*rest);
        else if (auto time = after(line, "author-time "))
            current->time_ms = read_number<uint64_t>(trim_white_space(*time)) * 1000;
        else if (auto summary = after(line, "summary "))
            current->summary = std::string(*summary);
    });
    return ranges;
}
