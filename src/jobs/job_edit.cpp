/*
 * Creates, changes, deletes and switches jobs for the job dialog. The dialog's JSON first becomes
 * a JobInput; job_save then checks it, seals new secret values, builds a complete Job and puts it
 * into the shared list. Each function that changes the list holds jobs_lock from the lookup until
 * save_jobs has returned, so no other holder of the lock sees a change between memory and file.
 */
#include "jobs/job_edit.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "jobs/cron.hpp"
#include "jobs/jobs_file.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/run_args.hpp"
#include "jobs/run_record.hpp"
#include "platform/seal.hpp"

#include <algorithm>
#include <system_error>

namespace {

constexpr uint32_t longest_timeout_min = 240;

// Here the key must be present, and each row carries the value as typed, not a sealed one.
Result<std::vector<SecretInput>> secrets_from_value(const JsonFields& fields) {
    const Json* list = TRY(fields.value("secrets"));
    if (!list->is_array())
        return fail(fields.wrong("secrets", *list, "a sequence"));
    std::vector<SecretInput> secrets;
    for (size_t i = 0; i < list->size(); ++i) {
        auto row = TRY(JsonFields::of((*list)[i], "secrets[" + std::to_string(i) + "]."));
        secrets.push_back({TRY(row.text("name")), TRY(row.text("value"))});
    }
    return secrets;
}

// An empty name passes this test, so build_secrets has to drop empty names before it asks.
bool is_variable_name(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The pointer leads into the vector itself: it holds only under jobs_lock and until the list grows
// or shrinks.
const Job* find_job(const std::vector<Job>& jobs, const std::string& id) {
    auto found = std::find_if(jobs.begin(), jobs.end(), [&](const Job& job) { return job.id == id; });
    return found == jobs.end() ? nullptr : &*found;
}

// The secrets as the dialog lists them: new values sealed, empty ones keeping the stored value.
Result<std::vector<SecretEntry>> build_secrets(const std::vector<SecretInput>& rows, const Job* stored) {
    std::vector<SecretEntry> secrets;
    for (const auto& row : rows) {
        std::string name = trim_white_space(row.name);
        // A row without a name is skipped and not refused, so a blank line in the dialog does no
        // harm.
        if (name.empty())
            continue;
        if (!is_variable_name(name))
            return fail("secret name " + name +
                        " must be letters, digits or _ (it becomes an environment variable)");
        if (!row.value.empty()) {
            secrets.push_back({name, TRY(seal_secret(row.value))});
            continue;
        }
        // A new job has no stored value to keep, so a row with an empty value is dropped.
        if (!stored)
            continue;
        // The stored entry is copied still sealed. The result is built from the rows alone, so a
        // stored secret that has no row is removed, and one renamed without a new value finds no
        // match and is dropped too.
        auto kept = std::find_if(stored->secrets.begin(), stored->secrets.end(),
                                 [&](const SecretEntry& entry) { return entry.name == name; });
        if (kept != stored->secrets.end())
            secrets.push_back(*kept);
    }
    return secrets;
}

// Starts from a fresh Job, so a field that is not set here falls back to its default on each edit.
// The id and the creation time come from the stored job, which keeps its run records attached to
// it.
Job build_job(const JobInput& input, const Job* stored, std::vector<SecretEntry> secrets, uint64_t now) {
    Job job;
    job.id = stored ? stored->id : uuid_v4();
    job.name = trim_white_space(input.name);
    job.folder = input.folder;
    job.prompt = input.prompt;
    job.cron = trim_white_space(input.cron);
    job.enabled = input.enabled;
    job.permissions = input.permissions;
    job.notify = input.notify;
    // A request for 500 minutes is stored as 240, and 0 becomes 1.
    job.timeout_min = std::clamp<uint32_t>(input.timeout_min, 1, longest_timeout_min);
    job.model = input.model;
    job.secrets = std::move(secrets);
    job.created_ms = stored ? stored->created_ms : now;
    // Saving restarts the schedule from now, also for an edit, so a fire time before the save
    // counts as handled.
    job.last_handled_ms = now;
    // Zero and negative values leave the job without a cost limit; so does NaN, for which the
    // comparison is false.
    if (input.max_cost && *input.max_cost > 0)
        job.max_cost = input.max_cost;
    // Another kind text is dropped without an error, and the job is saved with no kind.
    if (input.kind == "review" || input.kind == judge_job_kind)
        job.kind = input.kind;
    // The mark of the last review survives an edit only while the kind stays the same; a change of
    // kind forgets it.
    if (stored && stored->kind == job.kind)
        job.review_last = stored->review_last;
    return job;
}

} // namespace

Result<JobInput> job_input_from_value(const Json& value) {
    auto fields = TRY(JsonFields::of(value));
    JobInput input;
    input.id = TRY(fields.optional_text("id"));
    input.name = TRY(fields.text("name"));
    input.folder = TRY(fields.text("folder"));
    input.prompt = TRY(fields.text("prompt"));
    input.cron = TRY(fields.text("cron"));
    input.enabled = TRY(fields.boolean("enabled"));
    input.permissions = TRY(permissions_from_value(*TRY(fields.value("permissions"))));
    input.notify = TRY(fields.text("notify"));
    input.timeout_min = TRY(fields.u32("timeout_min"));
    input.model = TRY(fields.optional_text("model"));
    input.secrets = TRY(secrets_from_value(fields));
    input.kind = TRY(fields.optional_text("kind"));
    input.max_cost = TRY(fields.optional_number("max_cost"));
    return input;
}

Result<std::string> job_save(JobsState& jobs, const JobInput& input) {
    // Only the check counts here: the job keeps the text, and the schedule is parsed again where
    // it is needed.
    TRY(parse_cron(input.cron));
    if (trim_white_space(input.name).empty() || trim_white_space(input.prompt).empty())
        return fail("a job needs a name and an instruction");
    if (!is_directory(input.folder))
        return fail("folder does not exist: " + input.folder);
    TRY_VOID(check_budget(input.max_cost));

    // The checks above use the input alone, so they run before the lock and a refused job never
    // waits for it.
    std::lock_guard guard(jobs.jobs_lock);
    // An id that is not in the list gives a null pointer, and the job is then saved as a new one
    // under a fresh id.
    const Job* stored = input.id ? find_job(jobs.jobs, *input.id) : nullptr;
    auto secrets = TRY(build_secrets(input.secrets, stored));
    Job job =
        build_job(input, stored, std::move(secrets), static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0)));
    // Copied now, because the job is moved into the list below.
    std::string id = job.id;
    // The pointer's distance from the start of the vector is the job's index, so a changed job
    // keeps its place in the list.
    if (stored)
        jobs.jobs[static_cast<size_t>(stored - jobs.jobs.data())] = std::move(job);
    else
        jobs.jobs.push_back(std::move(job));
    TRY_VOID(save_jobs(jobs.data_dir, jobs.jobs));
    log_info("job   saved " + id);
    return id;
}

Result<void> job_delete(JobsState& jobs, const std::string& id) {
    std::lock_guard guard(jobs.jobs_lock);
    std::erase_if(jobs.jobs, [&](const Job& job) { return job.id == id; });
    TRY_VOID(save_jobs(jobs.data_dir, jobs.jobs));
    // The run records go only after the shorter list is on disk, so a failed save leaves them in
    // place. A failure to remove them is ignored, and the job still counts as deleted.
    if (auto folder = job_dir(jobs.data_dir, id)) {
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
    }
    return {};
}

Result<void> job_enable(JobsState& jobs, const std::string& id, bool enabled) {
    std::lock_guard guard(jobs.jobs_lock);
    auto found =
        std::find_if(jobs.jobs.begin(), jobs.jobs.end(), [&](const Job& job) { return job.id == id; });
    if (found == jobs.jobs.end())
        return fail("no such job");
    found->enabled = enabled;
    // A clock before the epoch gives a negative time, which the cast would turn into a huge one;
    // it is raised to 0 first. Switching off leaves the handled time alone.
    if (enabled)
        found->last_handled_ms = static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0));
    return save_jobs(jobs.data_dir, jobs.jobs);
}
