/*
 * Builds the rows of the job lists and their JSON, and passes the phone's requests on to the run
 * functions. jobs_list_body works on copies of the jobs and the running jobs, and adds to each job
 * what its stored form lacks: the schedule in words, the next fire time and the newest run.
 * job_view_to_value then turns the rows into JSON, which leaves the sealed secrets behind.
 */
#include "jobs/job_list.hpp"

#include "core/time.hpp"
#include "jobs/cron.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/run_start.hpp"

#include <algorithm>
#include <limits>

namespace {

// Searches from the later of now and last_handled_ms, so a time already handled is not shown as
// the next one.
std::optional<int64_t> next_run(const Job& job, const CronSchedule& schedule) {
    uint64_t from =
        std::max<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0)), job.last_handled_ms);
    // A stored time above the signed range would turn negative in the cast below, so it gives no
    // next time.
    if (from > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    return next_fire_time(schedule, static_cast<int64_t>(from));
}

template <typename T>
Json optional_value(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The job's own keys as jobs.json has them, in the view's order, without the stored-only ones.
Json view_to_value(const JobView& view) {
    // The whole job is converted, sealed secrets included, and only the keys named below are
    // copied over. A key added to job_to_value therefore stays out of the view until it is named
    // here as well.
    Json stored = job_to_value(view.job);
    Json value = Json::object();
    for (const char* key : {"id", "name", "folder", "prompt", "cron"})
        value[key] = stored[key];
    value["schedule"] = view.schedule;
    for (const char* key : {"enabled", "permissions", "notify", "timeout_min", "model", "kind", "max_cost"})
        value[key] = stored[key];
    Json names = Json::array();
    for (const auto& secret : view.job.secrets)
        names.push_back(secret.name);
    value["secret_names"] = std::move(names);
    value["next_ms"] = optional_value(view.next_ms);
    value["running"] = view.running_since_ms.has_value();
    value["running_since_ms"] = optional_value(view.running_since_ms);
    value["last"] = view.last ? run_record_to_value(*view.last) : Json(nullptr);
    value["error"] = optional_value(view.error);
    return value;
}

} // namespace

std::vector<JobView> jobs_list_body(JobsState& jobs) {
    std::vector<Job> list = jobs.jobs_copy();
    auto running = jobs.active_runs_copy();
    std::vector<JobView> views;
    for (auto& job : list) {
        JobView view;
        auto schedule = parse_cron(job.cron);
        // A schedule that does not parse sets the error even for a disabled job. A disabled job
        // with a good schedule gets neither an error nor a next time.
        if (!schedule)
            view.error = schedule.error();
        else if (job.enabled)
            view.next_ms = next_run(job, *schedule);
        view.schedule = describe_schedule(job.cron);
        if (auto found = running.find(job.id); found != running.end())
            view.running_since_ms = found->second;
        auto newest = list_run_records(jobs.data_dir, job.id, 1);
        if (!newest.empty())
            view.last = std::move(newest.front());
        // The move comes last because the lines above still read the job's cron text and id; it
        // empties only the local copy.
        view.job = std::move(job);
        views.push_back(std::move(view));
    }
    return views;
}

Json job_view_to_value(const std::vector<JobView>& views) {
    Json list = Json::array();
    for (const auto& view : views)
        list.push_back(view_to_value(view));
    return list;
}

std::vector<RunRecord> job_runs_for_phone(const std::filesystem::path& data_dir, const std::string& id) {
    return list_run_records(data_dir, id, run_records_kept);
}

Json run_records_to_value(const std::vector<RunRecord>& records) {
    Json list = Json::array();
    for (const auto& record : records)
        list.push_back(run_record_to_value(record));
    return list;
}

Result<void> job_run_from_phone(const std::shared_ptr<JobsState>& jobs, const std::string& id) {
    return run_job_manually(jobs, id);
}
