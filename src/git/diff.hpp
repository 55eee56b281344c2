#pragma once

#include "core/result.hpp"
#include "git/diff_rows.hpp"
#include "git/runner.hpp"

#include <string>

// One file of the work panel: its staged or unstaged changes, or an untracked file as all added.
Result<DiffFile> work_diff_exec(const std::string& repo, const std::string& file, bool staged,
                                bool ignore_whitespace);

// One file between revision A (left) and revision B (right); `env` may point git at a snapshot store.
Result<DiffFile> revision_file_diff(const std::string& folder, const GitEnv& env,
                                    const std::string& revision_a, const std::string& revision_b,
                                    const std::string& old_path, const std::string& new_path,
                                    bool ignore_whitespace, const std::string& base);
