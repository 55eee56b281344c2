#pragma once

#include "core/json.hpp"

#include <filesystem>
#include <mutex>

// The jobs of jobs.json, as stored, behind one lock. Runs and the scheduler come with the jobs themselves.
class JobsState {
public:
    JobsState(std::filesystem::path data_dir, Json jobs)
        : data_dir_(std::move(data_dir)), jobs_(std::move(jobs)) {}
    Json jobs() const;

private:
    std::filesystem::path data_dir_;
    mutable std::mutex lock_;
    Json jobs_;
};

// Reads jobs.json (leading byte-order marks skipped); a missing or unreadable file gives no jobs.
std::shared_ptr<JobsState> load_jobs(const std::filesystem::path& data_dir);
