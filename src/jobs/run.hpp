#pragma once

#include "jobs/job.hpp"

#include <memory>
#include <string>

struct JobsState;

// One unattended run of a job on the calling thread, from the announcement of its start to the
// announcement of its record. The job's id is already in `active_runs`; the run takes it out.
void execute_job(Job job, const std::string& trigger, const std::shared_ptr<JobsState>& jobs);

// A run whose thread could not be started: a failed record, written and announced, and the job out
// of `active_runs` again, so it does not count as running until the next start.
void record_unstarted_run(JobsState& jobs, const Job& job, const std::string& trigger,
                          const std::string& reason);
