/*
 * Lists the files that differ between two revisions, using git diff-tree. revision_changed_files
 * checks both revisions, runs git and walks the NUL-separated output; revision_changed_paths
 * reduces that list to pairs, and the two serializers turn it into JSON. Paths stay git's raw
 * bytes until the JSON step.
 */
#include "git/changed_files.hpp"

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "git/fields.hpp"

#include <string_view>

Result<std::vector<ChangedFile>> revision_changed_files(const std::string& folder, const GitEnv& env,
                                                        const std::string& revision_a,
                                                        const std::string& revision_b, bool detect_renames) {
    TRY_VOID(check_revision(revision_a));
    TRY_VOID(check_revision(revision_b));
    GitArgs args = {"diff-tree",        "-r",
                    "--name-status",    "-z",
                    "--no-commit-id",   detect_renames ? "-M" : "--no-renames",
                    "--end-of-options", revision_a,
                    revision_b};
    // A read: the repository's fsmonitor hook is not run for it.
    std::string output = TRY(git_read(folder, args, {}, env)).output.stdout;

    std::vector<std::string_view> fields = split_nul(output);
    std::vector<ChangedFile> files;
    // A record is a status and a path, or for a rename a status, the old path and the new path.
    // With the fields "M", "a", "R100", "b", "c", the first pass uses 0 and 1, and the second
    // starts at 2 and uses 3 and 4.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].empty())
            continue;
        // Keeps the letter alone: "R100" carries a similarity score and becomes "R".
        std::string status(1, fields[i][0]);
        // Advances the loop's own index, so the loop's ++i lands on the next status.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= fields.size())
                return std::nullopt;
            return std::string(fields[++i]);
        };
        if (status == "R" || status == "C") {
            // git names the old path first, so these two reads must keep their order.
            std::string old_path = next().value_or("");
            std::string new_path = next().value_or("");
            files.push_back({status, std::move(new_path), std::move(old_path)});
            continue;
        }
        auto path = next();
        // A status with no path after it ends the list; the files read so far are kept.
        if (!path)
            break;
        files.push_back({status, std::move(*path), std::nullopt});
    }
    return files;
}

Result<std::vector<std::pair<std::string, std::string>>>
revision_changed_paths(const std::string& folder, const std::string& revision_a,
                       const std::string& revision_b) {
    // With rename detection off, a moved file comes as a "D" and an "A", so the pairs lose no old
    // path.
    auto files = TRY(revision_changed_files(folder, {}, revision_a, revision_b, false));
    std::vector<std::pair<std::string, std::string>> paths;
    paths.reserve(files.size());
    for (auto& file : files)
        paths.emplace_back(std::move(file.status), std::move(file.path));
    return paths;
}

Json changed_files_to_value(const std::vector<ChangedFile>& files) {
    Json list = Json::array();
    for (const ChangedFile& file : files) {
        Json value = Json::object();
        value["status"] = file.status;
        // Git's bytes, as the text that the page sends back for them.
        value["path"] = raw_name_text(file.path);
        value["old_path"] = file.old_path ? Json(raw_name_text(*file.old_path)) : Json(nullptr);
        list.push_back(std::move(value));
    }
    return list;
}

std::string changed_file_serialize(const std::vector<ChangedFile>& files) {
    return json_dump(changed_files_to_value(files));
}
