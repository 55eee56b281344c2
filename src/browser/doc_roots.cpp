/*
 * Works out which folders the documents are listed from and holds the path rules for them.
 * docs_roots looks up the repository of each distinct session folder, adds roots session by
 * session, and lets the user's paths come last so that they join roots already there. Roots stay
 * in one vector in the order they were met; the helpers search it before appending, so a folder
 * brought in twice becomes one entry that names all its sources. The path functions compare text
 * only and do not touch the disk.
 */
#include "browser/doc_roots.hpp"

#include "browser/side_threads.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/runner.hpp"
#include "turns/turn_store.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// Counts the texts looked at, not those accepted: blank or unusable ones among the first 60 use up
// places too.
constexpr size_t added_looked_at = 60;
constexpr size_t turn_repos_per_session = 6;

bool has(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

void add_once(std::vector<std::string>& list, const std::string& text) {
    if (!has(list, text))
        list.push_back(text);
}

// Two texts name one root when they differ only in separators and trailing separators.
DocRootEntry* find_same_root(std::vector<DocRootEntry>& roots, std::string_view path) {
    // The returned pointer refers into `roots`, so it must not be used after something is
    // appended.
    std::string key = path_forward_slashes(path);
    for (DocRootEntry& entry : roots)
        if (path_forward_slashes(entry.path) == key)
            return &entry;
    return nullptr;
}

void docs_root_add_session(std::vector<DocRootEntry>& roots, const std::string& path, bool is_repo,
                           const std::string& session) {
    if (DocRootEntry* entry = find_same_root(roots, path)) {
        // Once a repository, always a repository: a later session that reaches the same folder as
        // a plain one does not clear the mark. The path text of the first one stays as well.
        entry->is_repo = entry->is_repo || is_repo;
        add_once(entry->sessions, session);
        return;
    }
    roots.push_back({path, {session}, {}, {}, is_repo, false});
}

struct AddedPath {
    std::string text; // as the user gave it
    std::string path; // trimmed
};

std::vector<AddedPath> docs_added_paths(const std::vector<std::string>& added) {
    std::vector<AddedPath> usable;
    for (size_t i = 0; i < added.size() && i < added_looked_at; ++i) {
        std::string path = trim_white_space(added[i]);
        // Only absolute paths are usable; "notes" and "~/notes" are dropped without an error.
        if (!path.empty() && path.front() == '/')
            usable.push_back({added[i], path});
    }
    return usable;
}

// With the error code a missing or unreadable path gives false instead of an exception.
bool is_regular_file(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Picks the deepest root holding the file (the shortest relative path; the first on a tie).
void pin_added_file(std::vector<DocRootEntry>& roots, const AddedPath& added) {
    fs::path file(added.path);
    std::string parent = file.parent_path().string();
    std::string name = file.filename().string();
    if (parent.empty() || name.empty() || !is_markdown_name(name))
        return;
    DocRootEntry* chosen = nullptr;
    std::string relative;
    for (DocRootEntry& entry : roots) {
        // All candidates are endings of the same path, so the shortest belongs to the deepest
        // root. For /w/docs/a/x.md, root /w gives "docs/a/x.md" and root /w/docs gives "a/x.md",
        // so /w/docs is chosen.
        auto under = relative_under_root(added.path, entry.path);
        if (under && (!chosen || under->size() < relative.size())) {
            chosen = &entry;
            relative = *under;
        }
    }
    if (!chosen) {
        // The new root is not marked as added, because the user named a file and not its folder;
        // the listing then shows the pinned files without walking the folder. The pointer is taken
        // after push_back, which may move the elements.
        roots.push_back({parent, {}, {}, {}, false, false});
        chosen = &roots.back();
        relative = name;
    }
    add_once(chosen->pinned, relative);
    add_once(chosen->added, added.text);
}

void docs_add_user_paths(std::vector<DocRootEntry>& roots, const std::vector<std::string>& added) {
    std::vector<AddedPath> usable = docs_added_paths(added);
    // Folders go first so that a file can be pinned to one that stands later in the user's list.
    // Whatever is not a regular file is taken as a folder here, even a path that does not exist;
    // its root is later listed as missing.
    for (const AddedPath& entry : usable) {
        if (is_regular_file(entry.path))
            continue;
        DocRootEntry* root = find_same_root(roots, entry.path);
        if (!root) {
            roots.push_back({entry.path, {}, {}, {}, false, false});
            root = &roots.back();
        }
        root->is_added = true;
        add_once(root->added, entry.text);
    }
    for (const AddedPath& entry : usable)
        if (is_regular_file(entry.path))
            pin_added_file(roots, entry);
}

// The repository top of every distinct session folder, looked up side by side.
std::map<std::string, std::string> repository_tops(const std::vector<DocSession>& sessions) {
    std::vector<std::string> folders;
    for (const DocSession& session : sessions)
        folders.push_back(session.cwd);
    // std::unique removes only neighbouring duplicates, so the sort has to come first. Sessions
    // that share a folder then cost one git lookup between them.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::vector<std::function<std::optional<std::string>()>> lookups;
    for (const std::string& folder : folders)
        lookups.push_back([folder] { return git_toplevel(folder); });
    auto answers = run_side_by_side(lookups, "docs-git");
    std::map<std::string, std::string> tops;
    // Answers stand in the order of the lookups, so index i pairs them with the folders. The outer
    // optional is empty when the lookup itself failed, the inner one when no repository was found;
    // both leave the folder out of the map.
    for (size_t i = 0; i < folders.size(); ++i)
        if (answers[i] && *answers[i])
            tops[folders[i]] = **answers[i];
    return tops;
}

// The components of a path: "/" for the root, then the names; "." dropped except in front.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    if (!path.empty() && path.front() == '/')
        parts.push_back("/");
    // Repeated slashes give empty parts, which are dropped: "/a//./b" becomes "/", "a", "b", while
    // "./a" keeps its leading ".".
    for (std::string& part : split(path, '/'))
        if (!part.empty() && (part != "." || parts.empty()))
            parts.push_back(std::move(part));
    return parts;
}

} // namespace

// One malformed item fails the whole list, so the caller never gets part of it. An empty array is
// valid and gives no sessions.
Result<std::vector<DocSession>> doc_sessions_from_json(const Json& value) {
    if (!value.is_array())
        return fail("the sessions are not a list");
    std::vector<DocSession> sessions;
    for (const Json& item : value) {
        if (item.is_array() && item.size() == 2 && item[0].is_string() && item[1].is_string()) {
            sessions.push_back({item[0].get<std::string>(), item[1].get<std::string>()});
            continue;
        }
        if (!item.is_object())
            return fail("a session is neither {\"id\", \"cwd\"} nor [id, cwd]");
        auto id = item.find("id");
        auto cwd = item.find("cwd");
        if (id == item.end() || !id->is_string())
            return fail("a session lacks the text `id`");
        if (cwd == item.end() || !cwd->is_string())
            return fail("a session lacks the text `cwd`");
        sessions.push_back({id->get<std::string>(), cwd->get<std::string>()});
    }
    return sessions;
}

std::vector<DocRootEntry> docs_roots(const TurnsFolder& turns, const std::vector<DocSession>& sessions,
                                     const std::vector<std::string>& added) {
    std::map<std::string, std::string> tops = repository_tops(sessions);
    std::vector<DocRootEntry> roots;
    for (const DocSession& session : sessions) {
        // A session inside a repository brings in that repository alone; the repositories of its
        // turns are asked for only when the lookup found none.
        if (auto top = tops.find(session.cwd); top != tops.end()) {
            docs_root_add_session(roots, top->second, true, session.id);
            continue;
        }
        std::error_code error;
        // A session folder that is gone adds no root, but the repositories its turns worked in are
        // still added.
        if (fs::is_directory(session.cwd, error))
            docs_root_add_session(roots, session.cwd, false, session.id);
        for (const std::string& repo : session_turn_repos(turns, session.id, turn_repos_per_session))
            docs_root_add_session(roots, repo, true, session.id);
    }
    docs_add_user_paths(roots, added);
    return roots;
}

// Takes a bare name or a whole path. "notes.md.bak" and "README" are refused, while ".md" passes,
// since nothing is required before the dot.
bool is_markdown_name(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension = to_lower_ascii(name.substr(dot + 1));
    return extension == "md" || extension == "mkd" || extension == "mdown" || extension == "markdown";
}

std::optional<std::string> relative_under_root(std::string_view file, std::string_view root) {
    std::vector<std::string> file_parts = components(file);
    std::vector<std::string> root_parts = components(root);
    // Requiring more components than the root has rules out the root itself and keeps std::equal
    // within file_parts. Whole components are compared, so /w/docs/a.md is not under /w/do, as a
    // plain text prefix would suggest; under /w it gives "docs/a.md".
    if (file_parts.size() <= root_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), file_parts.begin()))
        return std::nullopt;
    std::vector<std::string> rest(file_parts.begin() + static_cast<long>(root_parts.size()),
                                  file_parts.end());
    return join(rest, "/");
}
