/*
 * Lists the Markdown documents under a set of root folders and turns the listing into JSON. For
 * one root, docs_scan_root runs a bounded, depth-first walk that fills a DocRoot, adds the pinned
 * files the walk did not find, and sorts the result. docs_scan_roots runs one such scan per root
 * side by side; docs_list_body first works out the roots, then scans them and logs the totals. The
 * functions at the end answer questions about the roots or a path without scanning anything.
 */
#include "browser/doc_listing.hpp"

#include "browser/side_threads.hpp"
#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Reaching this count does not end the walk: further Markdown files are dropped and the root is
// marked truncated. Pinned files are added afterwards and may take the list past it.
constexpr size_t max_documents = 2000;
constexpr size_t max_folders = 20000;
constexpr int max_depth = 12;
constexpr auto walk_budget = std::chrono::milliseconds(1500);

// Looked up with the lower-cased folder name, so names added here must be lower case. The root
// itself is not checked against this set, only folders below it.
const std::set<std::string, std::less<>> skipped_folders = {
    "out",    "env",      "dist",        "venv",         "pods",          "build",           "target",
    "vendor", "coverage", "__pycache__", "node_modules", "site-packages", "bower_components"};

struct WalkEntry {
    fs::path folder;
    std::string relative;
    int depth = 0;
};

struct Listed {
    // The decoded name is for comparing and showing; file access goes through `path`, which keeps
    // the name exactly as the system gave it.
    std::string name;
    fs::path path;
    bool is_link = false;
    bool is_folder = false;
};

// None means the folder could not be opened. An error midway ends the loop and keeps the entries
// read so far, and an entry whose kind cannot be read is left out.
std::optional<std::vector<Listed>> list_folder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return std::nullopt;
    std::vector<Listed> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        // symlink_status describes the link itself, not its target; with plain status() is_link
        // could not be true.
        std::error_code kind_error;
        fs::file_status status = it->symlink_status(kind_error);
        if (kind_error)
            continue;
        entries.push_back({utf8_lossy(it->path().filename().native()), it->path(), fs::is_symlink(status),
                           fs::is_directory(status)});
    }
    return entries;
}

bool holds_name(const std::vector<Listed>& entries, std::string_view name) {
    return std::any_of(entries.begin(), entries.end(), [&](const Listed& e) { return e.name == name; });
}

// Names with a leading dot are refused except .github and .claude. The path test then keeps out
// the worktrees folder directly inside a .claude folder at any depth: "pkg/.claude/worktrees" is
// refused, "docs/worktrees" is entered.
bool enters_folder(const std::string& name, const std::string& relative) {
    std::string lower = to_lower_ascii(name);
    if (lower.starts_with('.'))
        return lower == ".github" || lower == ".claude";
    if (skipped_folders.contains(lower))
        return false;
    std::string lower_path = to_lower_ascii(relative);
    return lower_path != ".claude/worktrees" && !lower_path.ends_with("/.claude/worktrees");
}

// Keeps references to the entry and the result, so both must outlive it.
class Walk {
public:
    Walk(const DocRootEntry& entry, DocRoot& root) : entry_(entry), root_(root) {}

    void run() {
        auto started = Clock::now();
        // A plain session folder is neither, so none of its subfolders is pushed and the loop ends
        // after the top folder.
        bool enter = entry_.is_repo || entry_.is_added;
        std::vector<WalkEntry> stack{{fs::path(entry_.path), "", 0}};
        size_t taken = 0;
        while (!stack.empty()) {
            // Tested between folders, so one that is being read is always finished, even past the
            // time budget. What was found before stopping stays in the root.
            if (taken >= max_folders || Clock::now() - started > walk_budget) {
                root_.truncated = true;
                return;
            }
            WalkEntry folder = std::move(stack.back());
            stack.pop_back();
            ++taken;
            auto entries = list_folder(folder.folder);
            if (!entries)
                continue;
            // Only the name counts, so a .git file marks a nested repository just as a .git folder
            // does. In a root the user added, nested repositories are walked too, while folders
            // with a pyvenv.cfg are still passed over. The depth test exempts the root, which
            // would otherwise end its own walk when it is a repository.
            bool nested_repo = !entry_.is_added && holds_name(*entries, ".git");
            if (folder.depth > 0 && (nested_repo || holds_name(*entries, "pyvenv.cfg")))
                continue;
            for (const Listed& listed : *entries) {
                // Following links could lead the walk out of the root or round in a circle.
                if (listed.is_link)
                    continue;
                std::string relative =
                    folder.relative.empty() ? listed.name : folder.relative + "/" + listed.name;
                // A folder at depth 11 still pushes its subfolders, with depth 12; those are
                // listed, but nothing below them is entered.
                if (!listed.is_folder)
                    add_document(listed, std::move(relative));
                else if (enter && folder.depth < max_depth && enters_folder(listed.name, relative))
                    stack.push_back({listed.path, std::move(relative), folder.depth + 1});
            }
        }
    }

private:
    void add_document(const Listed& listed, std::string relative) {
        if (!is_markdown_name(listed.name))
            return;
        if (root_.files.size() >= max_documents) {
            root_.truncated = true;
            return;
        }
        // A Markdown name does not prove a regular file, and the entry may have vanished since the
        // folder was read.
        auto facts = file_facts(listed.path);
        if (facts && facts->is_file)
            root_.files.push_back({std::move(relative), facts->size, facts->modified_ms});
    }

    const DocRootEntry& entry_;
    DocRoot& root_;
};

// "/srv/notes" gives "notes". For "/" nothing follows the last slash, so the path is returned
// whole rather than an empty name.
std::string root_name(const std::string& path) {
    std::string slashed = path_forward_slashes(path);
    size_t cut = slashed.rfind('/');
    std::string last = cut == std::string::npos ? slashed : slashed.substr(cut + 1);
    return last.empty() ? path : last;
}

// Lower-cases each path once instead of in every comparison. The key is built before emplace_back
// moves the file, so the path is still intact then. Paths that differ only in letter case get
// equal keys and keep the order they came in.
void sort_files(std::vector<DocFile>& files) {
    std::vector<std::pair<std::string, DocFile>> keyed;
    keyed.reserve(files.size());
    for (DocFile& file : files)
        keyed.emplace_back(unicode_lower(file.path), std::move(file));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    files.clear();
    for (auto& [key, file] : keyed)
        files.push_back(std::move(file));
}

bool holds_path(const std::vector<DocFile>& files, std::string_view path) {
    return std::any_of(files.begin(), files.end(), [&](const DocFile& file) { return file.path == path; });
}

// Starts from an explicit array so that an empty list is written as [] and not as null.
Json texts(const std::vector<std::string>& list) {
    Json array = Json::array();
    for (const std::string& text : list)
        array.push_back(text);
    return array;
}

} // namespace

DocRoot docs_scan_root(const DocRootEntry& entry) {
    DocRoot root;
    root.root = utf8_lossy(entry.path);
    root.name = utf8_lossy(root_name(entry.path));
    auto facts = file_facts(entry.path);
    // A root created only to hold pinned files has no sessions and is not added, so it is not
    // walked and shows just those files.
    if (!facts || !facts->is_folder)
        root.missing = true;
    else if (entry.is_added || !entry.sessions.empty())
        Walk(entry, root).run();
    root.is_repo = entry.is_repo;
    root.sessions = entry.sessions;
    root.added = entry.added;
    // Pinned files may lie where the walk does not go, such as a subfolder of a session folder.
    // Walked and pinned paths are both joined with "/", so an exact comparison is enough to avoid
    // listing a file twice.
    for (const std::string& pinned : entry.pinned) {
        if (holds_path(root.files, pinned))
            continue;
        auto pinned_facts = file_facts(fs::path(entry.path) / pinned);
        if (pinned_facts && !pinned_facts->is_folder)
            root.files.push_back({pinned, pinned_facts->size, pinned_facts->modified_ms});
    }
    sort_files(root.files);
    return root;
}

std::vector<DocRoot> docs_scan_roots(const std::vector<DocRootEntry>& entries) {
    std::vector<std::function<DocRoot()>> scans;
    // The capture refers to the caller's element, not to the loop variable, so `entries` must stay
    // unchanged until the scans are done.
    for (const DocRootEntry& entry : entries)
        scans.push_back([&entry] { return docs_scan_root(entry); });
    std::vector<DocRoot> roots;
    // A failed scan leaves a gap that is skipped, so the result can be shorter than `entries` and
    // must not be matched to it by index.
    for (auto& scanned : run_side_by_side(scans, "docs-list"))
        if (scanned)
            roots.push_back(std::move(*scanned));
    return roots;
}

std::vector<DocRoot> docs_list_body(const TurnsFolder& turns, const std::vector<DocSession>& sessions,
                                    const std::vector<std::string>& added) {
    std::vector<DocRootEntry> entries = docs_roots(turns, sessions, added);
    // The clock starts after docs_roots, so the logged time covers the scans but not the search
    // for roots.
    auto started = Clock::now();
    std::vector<DocRoot> roots = docs_scan_roots(entries);
    size_t files = 0;
    for (const DocRoot& root : roots)
        files += root.files.size();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    log_info("docs  listed " + std::to_string(files) + " files in " + std::to_string(roots.size()) +
             " folders in " + std::to_string(std::max<int64_t>(elapsed, 0)) + " ms");
    return roots;
}

Json docs_list_view(const std::vector<DocRoot>& roots) {
    Json view = Json::array();
    for (const DocRoot& root : roots) {
        Json files = Json::array();
        for (const DocFile& file : root.files)
            files.push_back({{"path", file.path}, {"size", file.size}, {"modified_ms", file.modified_ms}});
        view.push_back({{"root", root.root},
                        {"name", root.name},
                        {"is_repo", root.is_repo},
                        {"files", std::move(files)},
                        {"truncated", root.truncated},
                        {"sessions", texts(root.sessions)},
                        {"added", texts(root.added)},
                        {"missing", root.missing}});
    }
    return view;
}

// The result points into `roots` and is valid only while that vector lives and is not changed.
const DocRootEntry* docs_find_root(const std::vector<DocRootEntry>& roots, std::string_view root) {
    for (const DocRootEntry& entry : roots)
        if (path_forward_slashes(entry.path) == root)
            return &entry;
    return nullptr;
}

bool path_has_slash(std::string_view path) { return path.find('/') != std::string_view::npos; }

// Looks at pinned files only, by exact text; a document that merely turned up in the walk gives
// false.
bool docs_root_has_file(const DocRootEntry& entry, std::string_view path) {
    return std::find(entry.pinned.begin(), entry.pinned.end(), path) != entry.pinned.end();
}
