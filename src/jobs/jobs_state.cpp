/*
 * Sets up the shared state at start-up and hands out copies of its two guarded members. Each copy
 * holds its lock only while copying, so callers can work on the result slowly without blocking
 * others.
 */
#include "jobs/jobs_state.hpp"

#include "jobs/jobs_file.hpp"
#include "sessions/claude_exe.hpp"

std::vector<Job> JobsState::jobs_copy() {
    std::lock_guard guard(jobs_lock);
    return jobs;
}

std::map<std::string, uint64_t> JobsState::active_runs_copy() {
    std::lock_guard guard(runs_lock);
    return active_runs;
}

std::shared_ptr<JobsState> load_jobs(const std::filesystem::path& data_dir,
                                     std::function<void(const RunRecord&)> on_run) {
    auto state = std::make_shared<JobsState>();
    state->data_dir = data_dir;
    state->find_claude = find_claude_exe;
    state->on_run = std::move(on_run);
    // No lock is needed yet, as no other thread has the state.
    state->jobs = read_jobs_file(data_dir);
    return state;
}
