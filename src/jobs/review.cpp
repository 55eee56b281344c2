/*
 * Starts a code review of a repository folder through a stored review job. The first review of a
 * folder creates that job from the default prompt and commands, disabled and with read permission;
 * later ones find it by kind and folder and run it as it is stored. The run begins after jobs_lock
 * is released. The same defaults are also given out as JSON.
 */
#include "jobs/review.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "jobs/jobs_file.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/run_start.hpp"

#include <algorithm>

const std::string_view review_default_prompt =
    "Review the code changes described at the end of this message.\n\n"
    "Use git (log, diff, show, status) and read the surrounding code for context before judging a change.\n"
    "Look for: bugs and logic errors, security problems, risks of data loss, missing error handling, "
    "behaviour "
    "that no longer matches its tests or documentation. Ignore style and naming.\n\n"
    "Report the findings most severe first. For each: file:line, what is wrong and why it matters, and a "
    "concrete fix. If you are not sure something is a bug, say so and say how to check. If there are no real "
    "problems, say that in one line.\n\n"
    "STATUS attention when at least one finding is worth the owner's time; STATUS ok otherwise.";

// Uses the same prompt and commands as new_review_job, so what is offered as the default matches
// what a new job gets.
Json review_defaults() {
    Json commands = Json::array();
    for (auto command : review_default_commands)
        commands.push_back(std::string(command));
    return Json{{"prompt", std::string(review_default_prompt)}, {"commands", std::move(commands)}};
}

namespace {

Job new_review_job(const std::string& repo, uint64_t now) {
    Job job;
    job.id = uuid_v4();
    std::string key = path_forward_slashes(repo);
    size_t slash = key.rfind('/');
    // The job is named after the folder's last part: "C:/work/app" gives "Review: app". Where that
    // part is empty, "." or "..", it would tell the user nothing, so the path as given is used.
    std::string last = slash == std::string::npos ? key : key.substr(slash + 1);
    job.name = "Review: " + (last.empty() || last == "." || last == ".." ? repo : last);
    job.folder = repo;
    job.prompt = std::string(review_default_prompt);
    // 18:00 from Monday to Friday; it takes effect only once the job is enabled.
    job.cron = "0 18 * * 1-5";
    job.enabled = false;
    job.permissions.read = true;
    for (auto command : review_default_commands)
        job.permissions.commands.emplace_back(command);
    job.notify = "always";
    job.timeout_min = 15;
    job.created_ms = job.last_handled_ms = now;
    job.kind = "review";
    return job;
}

} // namespace

Result<std::string> review_start(const std::shared_ptr<JobsState>& jobs, const std::string& repo) {
    if (!is_directory(repo))
        return fail("folder does not exist: " + repo);
    std::string id;
    {
        // Held from the search to the save, so two starts at once for the same folder cannot
        // create two jobs.
        std::lock_guard guard(jobs->jobs_lock);
        std::string key = path_forward_slashes(repo);
        auto found = std::find_if(jobs->jobs.begin(), jobs->jobs.end(), [&](const Job& job) {
            // Both paths go through path_forward_slashes, so the comparison does not depend on
            // which slashes were typed. The kind is tested too, so another job in the same folder
            // is not taken for the review.
            return job.kind == "review" && path_forward_slashes(job.folder) == key;
        });
        if (found != jobs->jobs.end()) {
            // Nothing is changed or saved here, so the owner's edits to the prompt, permissions or
            // schedule stay in force.
            id = found->id;
        } else {
            jobs->jobs.push_back(new_review_job(repo, static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0))));
            id = jobs->jobs.back().id;
            TRY_VOID(save_jobs(jobs->data_dir, jobs->jobs));
            log_info("job   review job created " + id);
        }
    }
    // Called outside the block because jobs_lock is not recursive: locking it again on this thread
    // would hang.
    TRY_VOID(run_job_manually(jobs, id));
    return id;
}
