#pragma once

#include "browser/doc_roots.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TurnsFolder;

// One Markdown document of a root.
struct DocFile {
    std::string path; // relative to the root, "/" separators
    uint64_t size = 0;
    uint64_t modified_ms = 0;
};

// One root as the Docs panel lists it.
struct DocRoot {
    std::string root;
    std::string name;
    bool is_repo = false;
    std::vector<DocFile> files;
    bool truncated = false; // a bound of the walk was reached
    std::vector<std::string> sessions;
    std::vector<std::string> added;
    bool missing = false; // the folder is not there
};

// A root's documents: repository and user-added roots walked into their subfolders (within 2,000
// documents, 20,000 folders, 12 levels and 1.5 s), session folders only at their top; then the
// pinned files. Sorted by lower-cased path.
DocRoot docs_scan_root(const DocRootEntry& entry);

// Every root scanned on a thread of its own, side by side; a root whose thread fails is left out.
std::vector<DocRoot> docs_scan_roots(const std::vector<DocRootEntry>& entries);

// Every root of the sessions and added paths, listed side by side; logs what it found.
std::vector<DocRoot> docs_list_body(const TurnsFolder& turns, const std::vector<DocSession>& sessions,
                                    const std::vector<std::string>& added);

Json docs_list_view(const std::vector<DocRoot>& roots);

// For the phone's document requests: the root named by `root` ("/" form), whether a path lies in a
// subfolder, and whether it is a file pinned to a root.
const DocRootEntry* docs_find_root(const std::vector<DocRootEntry>& roots, std::string_view root);
bool path_has_slash(std::string_view path);
bool docs_root_has_file(const DocRootEntry& entry, std::string_view path);
