// A run whose thread cannot start still ends: the job leaves the running ones and a failed record
// is written and announced.
#include "jobs/jobs_state.hpp"
#include "jobs/run.hpp"
#include "jobs/run_record.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

TEST(RunStart, ARunWithoutItsThreadLeavesAFailedRecordAndNoRunningJob) {
    TempDir data;
    std::vector<RunRecord> announced;
    JobsState jobs;
    jobs.data_dir = data.path();
    jobs.on_run = [&](const RunRecord& record) { announced.push_back(record); };
    jobs.active_runs["j1"] = 5;
    Job job;
    job.id = "j1";
    job.name = "Nightly";

    record_unstarted_run(jobs, job, "schedule", "Resource temporarily unavailable");
    EXPECT_TRUE(jobs.active_runs.empty());
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].status, "error");
    EXPECT_EQ(announced[0].trigger, "schedule");
    EXPECT_EQ(announced[0].summary, "the run could not start: Resource temporarily unavailable");
    auto stored = list_run_records(data.path(), "j1", 5);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].error, announced[0].error);
}
