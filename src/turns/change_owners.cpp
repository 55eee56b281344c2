/*
 * Works out which session last changed each asked path of a repository, from two sources: recorded
 * turns and single edit records. owners_from_turns reduces the turns to one row per path, then
 * work_owners lets a path's edit record replace that row or add a missing one.
 * file_owners_to_value turns finished rows into JSON. Nothing is kept between calls.
 */
#include "turns/change_owners.hpp"

#include "core/paths.hpp"
#include "turns/edits.hpp"
#include "turns/turns_all.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

std::map<std::string, FileOwner> owners_from_turns(const fs::path& turns_folder, const std::string& repo,
                                                   const std::vector<std::string>& paths) {
    std::map<std::string, FileOwner> rows;
    if (paths.empty())
        return rows;
    std::set<std::string, std::less<>> asked(paths.begin(), paths.end());
    std::string key = normalize_path_key(repo);
    for (const auto& list : turns_load_all(turns_folder)) {
        for (const Turn& turn : list) {
            if (turn.kind != "turn" || turn.files.empty() || normalize_path_key(turn.repo) != key)
                continue;
            // A turn without an end is ranked by its start.
            uint64_t ms = turn.ended_ms.value_or(turn.started_ms);
            for (const TurnFile& file : turn.files) {
                if (!asked.contains(file.path))
                    continue;
                // The latest time wins, and on a tie the turn met first stays: with ends 500, 700
                // and 700, the second turn owns the path.
                auto kept = rows.find(file.path);
                if (kept != rows.end() && kept->second.ms >= ms)
                    continue;
                rows[file.path] = {file.path, turn.session, turn.id, turn.label, ms, turn.started_ms};
            }
        }
    }
    return rows;
}

} // namespace

Json file_owners_to_value(const std::vector<FileOwner>& owners) {
    Json list = Json::array();
    for (const FileOwner& owner : owners) {
        Json row = Json::object();
        row["path"] = owner.path;
        row["session"] = owner.session;
        row["turn"] = owner.turn;
        row["label"] = owner.label;
        row["ms"] = owner.ms;
        row["started_ms"] = owner.started_ms;
        list.push_back(std::move(row));
    }
    return list;
}

std::vector<FileOwner> work_owners(const fs::path& turns_folder, const EditsState& edits,
                                   const std::string& repo, const std::vector<std::string>& paths) {
    std::vector<FileOwner> rows;
    for (auto& [path, row] : owners_from_turns(turns_folder, repo, paths))
        rows.push_back(std::move(row));
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        if (!seen.insert(path).second)
            continue;
        // Edit records are keyed by full path in "/" form, so the relative path is joined to the
        // repository and converted before the lookup.
        std::optional<Edit> edit = edits.find(path_forward_slashes((fs::path(repo) / path).string()));
        if (!edit)
            continue;
        FileOwner from_edit{path, edit->session, "", "", edit->ms, edit->ms};
        // The edit is measured against the turn's start, not its end: for a turn from 100 to 900,
        // an edit at 400 takes over the row and one at 99 does not.
        auto row = std::find_if(rows.begin(), rows.end(), [&](const FileOwner& r) { return r.path == path; });
        if (row == rows.end())
            rows.push_back(std::move(from_edit));
        else if (row->started_ms <= edit->ms)
            *row = std::move(from_edit);
    }
    return rows;
}
