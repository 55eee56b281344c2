/*
 * Builds one folder level out of the flat list of file paths that code_walk gives for the whole
 * root. What follows the folder's prefix decides: a path without a further slash becomes a file
 * row, any other is counted in the row of its first subfolder. Folders and files are sorted apart
 * and answered folders first. As folders are inferred from paths, one without listed files does
 * not appear.
 */
#include "browser/code.hpp"

#include "browser/code_walk.hpp"
#include "core/utf8.hpp"

#include <algorithm>

namespace {

// A state of 0 means no change letter. The count covers files at any depth below a folder and
// stays 0 for a file's own row.
struct DirRow {
    std::string name;
    std::string path;
    bool dir = false;
    char state = 0;
    uint64_t files = 0;
};

// "/src/app/" becomes "src/app"; text of slashes alone becomes empty, which stands for the root.
std::string trimmed_slashes(std::string_view dir) {
    while (dir.starts_with('/'))
        dir.remove_prefix(1);
    while (dir.ends_with('/'))
        dir.remove_suffix(1);
    return std::string(dir);
}

char state_of(const CodeListing& listing, const std::string& path) {
    auto found = listing.states.find(path);
    return found == listing.states.end() ? 0 : found->second;
}

// Stable, by the lower-cased name, then byte order.
void sort_by_lower_name(std::vector<DirRow>& rows) {
    // Each name is lower-cased once, not at every comparison. The index leads back to its row,
    // which is moved only after the sort.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(unicode_lower(rows[i].name), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DirRow> sorted;
    sorted.reserve(rows.size());
    for (auto& [key, index] : keys)
        sorted.push_back(std::move(rows[index]));
    rows = std::move(sorted);
}

Json row_value(const DirRow& row) {
    return Json{{"name", row.name},
                {"path", row.path},
                {"dir", row.dir},
                {"state", row.state ? std::string(1, row.state) : std::string()},
                {"files", row.files}};
}

// The reference holds only until the next row is added, since growth may move the rows; the caller
// finishes with it before asking again.
DirRow& folder_row(std::vector<DirRow>& folders, std::string_view name, const std::string& prefix) {
    // The listing is sorted, so the files of one subfolder follow each other.
    if (!folders.empty() && folders.back().name == name)
        return folders.back();
    for (DirRow& row : folders)
        if (row.name == name)
            return row;
    folders.push_back({std::string(name), prefix + std::string(name), true, 0, 0});
    return folders.back();
}

} // namespace

Result<Json> code_dir(const std::string& root, const std::string& dir, bool fresh) {
    SharedListing listing = TRY(code_walk(root, fresh));
    std::string rest_of_dir = trimmed_slashes(dir);
    // The closing slash keeps "src" from matching "src2/a.cpp". An empty prefix matches every
    // path.
    std::string prefix = rest_of_dir.empty() ? "" : rest_of_dir + "/";

    std::vector<DirRow> folders, files;
    for (const std::string& path : listing->files) {
        if (!path.starts_with(prefix))
            continue;
        std::string_view rest = std::string_view(path).substr(prefix.size());
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            files.push_back({std::string(rest), path, false, state_of(*listing, path), 0});
            continue;
        }
        // For "src", the path "src/app/quit.cpp" leaves "app/quit.cpp" and counts in the row "app"
        // with path "src/app".
        DirRow& folder = folder_row(folders, rest.substr(0, slash), prefix);
        ++folder.files;
        // 'C' wins and stays whatever follows; any other letter shows as 'M'. Files lettered 'A',
        // 'C', 'M' leave 'C', while a lone 'A' gives 'M'.
        if (char letter = state_of(*listing, path))
            folder.state = letter == 'C' || folder.state == 'C' ? 'C' : 'M';
    }
    sort_by_lower_name(folders);
    sort_by_lower_name(files);

    Json entries = Json::array();
    for (const DirRow& row : folders)
        entries.push_back(row_value(row));
    for (const DirRow& row : files)
        entries.push_back(row_value(row));
    // The total counts the whole root's listing, not this folder's entries.
    return Json{{"entries", std::move(entries)},
                {"git", listing->git},
                {"truncated", listing->truncated},
                {"total", listing->files.size()}};
}

Result<Json> code_files(const std::string& root) {
    SharedListing listing = TRY(code_walk(root, false));
    // Starting from an array makes an empty listing answer [] and not null.
    Json files = Json::array();
    for (const std::string& path : listing->files)
        files.push_back(path);
    return files;
}
