#pragma once

#include "core/result.hpp"
#include "jobs/job.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// jobs.json in the data folder: every job, all 16 keys of each, two-space pretty form.
std::string jobs_file_text(const std::vector<Job>& jobs);

// The whole file or nothing: leading byte-order marks skipped, then one array of valid jobs.
Result<std::vector<Job>> jobs_file_parse(std::string_view text);

// Reads jobs.json; a missing file gives no jobs. A file that is refused also gives no jobs and is
// kept aside first (keep_unreadable_aside), so the next save does not lose what it held.
std::vector<Job> read_jobs_file(const std::filesystem::path& data_dir);

// Replaces jobs.json whole; the error is the system's text.
Result<void> save_jobs(const std::filesystem::path& data_dir, const std::vector<Job>& jobs);
