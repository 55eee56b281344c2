#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Shelves are the stashes this application makes: their message is "tallowbrook: <name>". A shelf is
// named by its stash commit's hash; its place in the stash list is looked up again at every use.

struct ShelfFile {
    std::string status; // git's letter: "M", "A", "D", "R", ...
    std::string path;   // the new path of a rename or copy, as work_status writes paths
};

struct Shelf {
    std::string id; // the stash commit's full hash
    std::string name;
    uint64_t time_ms = 0;
    std::vector<ShelfFile> files;
};

struct ShelfApplied {
    bool conflicts = false;
    std::string message;
};

// A shelf from one line of `stash list --format=%H%x1f%ct%x1f%gs`, or none for another stash.
std::optional<Shelf> shelf_entry_read(const std::string& repo, std::string_view line);

// "stash@{N}" of the shelf `id`, or "that shelf no longer exists - refresh".
Result<std::string> shelf_index(const std::string& repo, const std::string& id);

// Newest first; empty when git fails.
std::vector<Shelf> shelf_list(const std::string& repo);

// Stashes `paths` (work_status's texts; untracked files too) as a shelf named by the first line of
// `name`; answers its id.
Result<std::string> shelf_save(const std::string& repo, const std::string& name,
                               const std::vector<std::string>& paths);

Result<ShelfApplied> shelf_apply(const std::string& repo, const std::string& id);
Result<void> shelf_drop(const std::string& repo, const std::string& id);

Json shelf_to_value(const Shelf& shelf);
Json shelf_applied_to_value(const ShelfApplied& applied);
