/*
 * Turns run records into JSON and back and keeps them as files, one folder per job under job-runs.
 * Writing and listing both start at job_dir, which refuses ids that cannot be one folder name. A
 * write makes the file beside the folder, moves it in and then prunes; a listing reads from the
 * greatest name down and passes over what does not parse. Nothing here locks the folders: the only
 * lock taken guards the job list while its ids are copied.
 */
#include "jobs/run_record.hpp"

#include "core/files.hpp"
#include "core/json_fields.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "jobs/jobs_state.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A record holds one reply's report: far below this.
constexpr size_t run_record_limit = 16 << 20;

// The length 4 is given by hand because the set ends in a NUL, which would otherwise just end the
// literal and let names with a NUL pass. Refusing ":" also keeps the temporary names of
// write_run_record apart from job folders.
bool is_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// An absent value becomes an explicit null, so the key is present either way.
template <typename T>
Json optional_value(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The folder's entries by name, byte order.
std::vector<fs::path> sorted_entries(const fs::path& folder, std::error_code& ec) {
    // An error in mid-listing leaves a partial list with ec set, so callers must look at ec before
    // they use the entries.
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    // Names compare as text, so this is age order only while the ids have equally many digits:
    // "999.json" sorts after "1000.json".
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return entries;
}

} // namespace

std::optional<fs::path> job_dir(const fs::path& data_dir, std::string_view job_id) {
    if (!is_folder_name(job_id))
        return std::nullopt;
    return data_dir / "job-runs" / std::string(job_id);
}

Json run_record_to_value(const RunRecord& record) {
    Json value = Json::object();
    value["id"] = record.id;
    value["job_id"] = record.job_id;
    value["job_name"] = record.job_name;
    value["trigger"] = record.trigger;
    value["started_ms"] = record.started_ms;
    value["finished_ms"] = record.finished_ms;
    value["status"] = record.status;
    value["summary"] = record.summary;
    value["report"] = record.report;
    value["session_id"] = optional_value(record.session_id);
    // JSON has no NaN or infinity, so such a cost is written as null.
    value["cost_usd"] =
        record.cost_usd && std::isfinite(*record.cost_usd) ? Json(*record.cost_usd) : Json(nullptr);
    value["turns"] = optional_value(record.turns);
    value["exit_code"] = optional_value(record.exit_code);
    value["error"] = optional_value(record.error);
    return value;
}

std::string run_record_serialize(const RunRecord& record) { return json_dump(run_record_to_value(record)); }

// The first field that fails to read ends the conversion with its error, so no half-filled record
// gets out.
Result<RunRecord> run_record_from_value(const Json& value) {
    auto fields = TRY(JsonFields::of(value));
    RunRecord record;
    record.id = TRY(fields.text("id"));
    record.job_id = TRY(fields.text("job_id"));
    record.job_name = TRY(fields.text("job_name"));
    record.trigger = TRY(fields.text("trigger"));
    record.started_ms = TRY(fields.u64("started_ms"));
    record.finished_ms = TRY(fields.u64("finished_ms"));
    record.status = TRY(fields.text("status"));
    record.summary = TRY(fields.text("summary"));
    record.report = TRY(fields.text("report"));
    record.session_id = TRY(fields.optional_text("session_id"));
    record.cost_usd = TRY(fields.optional_number("cost_usd"));
    record.turns = TRY(fields.optional_u64("turns"));
    record.exit_code = TRY(fields.optional_i32("exit_code"));
    record.error = TRY(fields.optional_text("error"));
    return record;
}

Result<void> write_run_record(const fs::path& data_dir, const RunRecord& record) {
    auto folder = job_dir(data_dir, record.job_id);
    // Both ids become parts of a path, so both are checked before anything is created on disk.
    if (!folder || !is_folder_name(record.id))
        return fail("a run of job " + quoted_literal(record.job_id) + " names no folder");
    TRY_VOID(make_dirs(*folder));
    // The pruner counts every file in the job's folder: the record is made whole beside it, in
    // job-runs, under a name no job folder can have (":"), and only then moved in.
    fs::path outside = folder->parent_path() / (record.job_id + ":" + record.id + ".json");
    TRY_VOID(write_file_atomic(outside, json_pretty(run_record_to_value(record))));
    std::error_code ec;
    fs::rename(outside, *folder / (record.id + ".json"), ec);
    if (ec) {
        fs::remove(outside, ec);
        return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    }
    auto entries = sorted_entries(*folder, ec);
    if (ec)
        return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    // Adding to i instead of subtracting from the size avoids unsigned wrap-around in a folder
    // with fewer entries than the limit. With 52 entries it removes indexes 0 and 1, the smallest
    // names. A removal that fails is passed over, and the write still counts as done.
    for (size_t i = 0; i + run_records_kept < entries.size(); ++i)
        fs::remove(entries[i], ec);
    return {};
}

std::vector<RunRecord> list_run_records(const fs::path& data_dir, std::string_view job_id, size_t limit) {
    std::vector<RunRecord> records;
    auto folder = job_dir(data_dir, job_id);
    if (!folder)
        return records;
    std::error_code ec;
    auto entries = sorted_entries(*folder, ec);
    if (ec)
        return records;
    size_t taken = 0;
    // The count rises for skipped files too: with a limit of 3 and one broken file among the three
    // greatest names, two records come back.
    for (auto it = entries.rbegin(); it != entries.rend() && taken < limit; ++it, ++taken) {
        auto text = read_file(*it, run_record_limit);
        if (!text || !is_valid_utf8(*text))
            continue;
        auto parsed = json_parse_strict(*text);
        if (!parsed)
            continue;
        if (auto record = run_record_from_value(*parsed))
            records.push_back(std::move(*record));
    }
    return records;
}

std::vector<std::string> job_session_ids_collect(JobsState& jobs) {
    // The ids are copied first so that jobs_lock is not held while up to 50 files per job are
    // read. A job removed in between still yields whatever its folder holds.
    std::vector<std::string> ids;
    {
        std::lock_guard guard(jobs.jobs_lock);
        for (const auto& job : jobs.jobs)
            ids.push_back(job.id);
    }
    std::vector<std::string> sessions;
    for (const auto& id : ids)
        for (const auto& record : list_run_records(jobs.data_dir, id, run_records_kept))
            if (record.session_id)
                sessions.push_back(*record.session_id);
    return sessions;
}
