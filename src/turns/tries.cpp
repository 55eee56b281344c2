/*
 * Measures what parallel tries changed and turns the result into JSON. The main folder's HEAD is
 * read first, then each try goes through one chain: branch, merge base with that HEAD, tree of the
 * worktree, changed files, line counts. The file list and the counts compare the base with the
 * tree, so both must be known before them. A failing step ends the chain for that try alone and
 * leaves its text in the summary's error.
 */
#include "turns/tries.hpp"

#include "core/files.hpp"
#include "core/utf8.hpp"
#include "git/diff.hpp"
#include "git/runner.hpp"
#include "turns/snapshots.hpp"

#include <charconv>

namespace {

Result<std::string> git_line(const std::string& folder, const GitArgs& args) {
    return trim_white_space(TRY(git_run(folder, args)));
}

// Accepts one leading plus, so "+7" gives 7. The whole field must be a number that fits 32 bits:
// "-", an empty field, "12a" and "4294967296" give 0, not a partial value.
uint32_t numstat_count(std::string_view field) {
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    uint32_t count = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), count);
    return error == std::errc() && end == field.data() + field.size() ? count : 0;
}

// Lines added and deleted, summed over git's numstat lines ("-" for a binary file counts 0).
void add_numstat(TrySummary& summary, std::string_view output) {
    while (!output.empty()) {
        size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t tab = line.find('\t');
        // For a line of 3, tab, 1, tab and a path, this adds 3 and the code below adds 1; the path
        // is not looked at.
        summary.added += numstat_count(line.substr(0, tab));
        if (tab == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(tab + 1);
        summary.deleted += numstat_count(rest.substr(0, rest.find('\t')));
    }
}

Result<void> fill_summary(TrySummary& summary, const std::string& main_head) {
    if (!is_directory(summary.path))
        return fail("the worktree folder no longer exists");
    summary.branch = TRY(git_line(summary.path, {"rev-parse", "--abbrev-ref", "HEAD"}));
    // Measuring from the merge base leaves out commits the main folder gained after the try
    // branched off. A worktree shares its repository's objects, so git can resolve main_head from
    // here.
    summary.base = TRY(git_line(summary.path, {"merge-base", "HEAD", main_head}));
    summary.tree = TRY(write_tree_snapshot(summary.path));
    summary.files = TRY(turn_files_between(summary.path, summary.base, summary.tree));
    // git does not read what follows --end-of-options as an option, even when it starts with a
    // dash.
    std::string numstat =
        TRY(git_run(summary.path, {"diff", "--numstat", "--end-of-options", summary.base, summary.tree}));
    add_numstat(summary, numstat);
    return {};
}

} // namespace

Json try_summary_to_value(const TrySummary& summary) {
    Json files = Json::array();
    for (const TurnFile& file : summary.files)
        files.push_back(Json::object({{"status", file.status}, {"path", file.path}}));
    Json value = Json::object();
    value["session"] = summary.session;
    value["path"] = summary.path;
    value["branch"] = summary.branch;
    value["base"] = summary.base;
    value["tree"] = summary.tree;
    value["files"] = std::move(files);
    value["added"] = summary.added;
    value["deleted"] = summary.deleted;
    value["error"] = summary.error ? Json(*summary.error) : Json(nullptr);
    return value;
}

std::string tries_main_head(const std::string& main) {
    return git_line(main, {"rev-parse", "HEAD"}).value_or("");
}

TrySummary try_summary(const std::string& main_head, const TryRef& ref) {
    TrySummary summary;
    summary.session = ref.session;
    summary.path = ref.path;
    if (auto filled = fill_summary(summary, main_head); !filled)
        summary.error = filled.error();
    return summary;
}

std::vector<TrySummary> tries_compare_body(const std::string& main, const std::vector<TryRef>& tries) {
    // Read once, so the tries are compared with the same commit even if the main folder's HEAD
    // moves meanwhile.
    std::string head = tries_main_head(main);
    std::vector<TrySummary> summaries;
    summaries.reserve(tries.size());
    for (const TryRef& ref : tries)
        summaries.push_back(try_summary(head, ref));
    return summaries;
}

Result<DiffFile> try_diff_body(const std::string& path, const std::string& base, const std::string& tree,
                               const std::string& file, bool ignore_whitespace) {
    return revision_file_diff(path, {}, base, tree, file, file, ignore_whitespace, "start");
}
