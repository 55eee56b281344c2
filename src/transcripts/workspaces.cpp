/*
 * Turns the dash-joined names of project folders back into paths by testing candidates against the
 * disk. Each listed entry goes through project_folder_paths, which cuts the name into pieces and
 * starts a recursive search at "/". The search consumes pieces from the front and succeeds once
 * none are left, so a result was built only from folders found on the way down.
 */
#include "transcripts/workspaces.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "transcripts/listing.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr size_t max_joined = 6;
constexpr char separators[] = {'-', ' ', '_', '.'};

bool is_folder(const fs::path& path) {
    auto facts = file_facts(path);
    return facts && facts->is_folder;
}

// Needs at least one piece. An empty first piece puts the separator in front: {"", "config"} with
// '.' gives ".config".
std::string joined(std::span<const std::string> pieces, char separator) {
    std::string name = pieces.front();
    for (const std::string& piece : pieces.subspan(1))
        name += separator + piece;
    return name;
}

} // namespace

std::optional<fs::path> resolve_folder_pieces(const fs::path& base, std::span<const std::string> pieces) {
    if (pieces.empty())
        return base;
    for (size_t n = std::min(max_joined, pieces.size()); n >= 2; --n) {
        for (char separator : separators) {
            fs::path candidate = base / joined(pieces.first(n), separator);
            if (!is_folder(candidate))
                continue;
            // A candidate that exists may still be a dead end for the remaining pieces; the loop
            // then goes on to the next separator or a shorter join.
            if (auto found = resolve_folder_pieces(candidate, pieces.subspan(n)))
                return found;
        }
    }
    // An empty piece counts only as part of a join. Alone, base / "" would name base again and
    // pass as a folder.
    if (pieces.front().empty())
        return std::nullopt;
    fs::path candidate = base / pieces.front();
    if (!is_folder(candidate))
        return std::nullopt;
    return resolve_folder_pieces(candidate, pieces.subspan(1));
}

// Here every working folder is absolute, so every name begins with the "-" of the root "/"; the
// rest splits at each "-", empty pieces kept (the "--" of "/.config" gives one).
std::optional<std::string> project_folder_paths(const fs::path& entry) {
    if (!is_folder(entry))
        return std::nullopt;
    std::string name = utf8_lossy(entry.filename().string());
    if (!name.starts_with('-'))
        return std::nullopt;
    std::vector<std::string> pieces = split(std::string_view(name).substr(1), '-');
    auto found = resolve_folder_pieces("/", pieces);
    if (!found)
        return std::nullopt;
    return found->string();
}

std::vector<std::string> project_folders_body(const fs::path& projects_dir) {
    std::vector<std::string> folders;
    for (const std::string& name : folder_entry_names(projects_dir))
        if (auto folder = project_folder_paths(projects_dir / name))
            folders.push_back(std::move(*folder));
    return folders;
}
