#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct JobsState;

// One run of a job. Keys in this order in every JSON form: the run files, the `job-run` event
// and the command results.
struct RunRecord {
    std::string id; // started_ms in decimal: also the file name stem
    std::string job_id;
    std::string job_name;
    std::string trigger; // "manual", "schedule" or "catch-up"
    uint64_t started_ms = 0;
    uint64_t finished_ms = 0; // 0 while running
    std::string status;       // "running", "ok", "attention", "error" or "timeout"
    std::string summary;
    std::string report; // Markdown
    std::optional<std::string> session_id;
    std::optional<double> cost_usd;
    std::optional<uint64_t> turns;
    std::optional<int32_t> exit_code;
    std::optional<std::string> error;
};

inline constexpr size_t run_records_kept = 50;

// <data>/job-runs/<job id>, or none for an id that cannot be one folder name (empty, ".", "..",
// or holding "/", "\", ":" or NUL). Every reader and writer of run records goes through it.
std::optional<std::filesystem::path> job_dir(const std::filesystem::path& data_dir, std::string_view job_id);

Json run_record_to_value(const RunRecord& record);
std::string run_record_serialize(const RunRecord& record);
Result<RunRecord> run_record_from_value(const Json& value);

// Writes "<id>.json" into the job's folder (whole: made outside the folder, then moved in), then
// cuts the folder back to the 50 greatest names. The error is the system's text.
Result<void> write_run_record(const std::filesystem::path& data_dir, const RunRecord& record);

// At most `limit` records, newest first; a file that is not a valid record is skipped (and still
// counts towards the limit). An unknown job gives none.
std::vector<RunRecord> list_run_records(const std::filesystem::path& data_dir, std::string_view job_id,
                                        size_t limit);

// Claude Code's session ids of every job's runs (up to 50 each), in job order, newest first.
std::vector<std::string> job_session_ids_collect(JobsState& jobs);
