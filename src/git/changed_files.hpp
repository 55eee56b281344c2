#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "git/runner.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A file that differs between two revisions.
struct ChangedFile {
    std::string status;                  // git's status letter: "A", "M", "D", "T", "R", "C", ...
    std::string path;                    // git's bytes; the new path for "R" and "C"
    std::optional<std::string> old_path; // for "R" and "C"
};

Result<std::vector<ChangedFile>> revision_changed_files(const std::string& folder, const GitEnv& env,
                                                        const std::string& revision_a,
                                                        const std::string& revision_b, bool detect_renames);

// (status, path) pairs, without renames.
Result<std::vector<std::pair<std::string, std::string>>>
revision_changed_paths(const std::string& folder, const std::string& revision_a,
                       const std::string& revision_b);

// [{"status","path","old_path"},...], old_path null when there is none; the paths as raw_name_text.
Json changed_files_to_value(const std::vector<ChangedFile>& files);
std::string changed_file_serialize(const std::vector<ChangedFile>& files);
