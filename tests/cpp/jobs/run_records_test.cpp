// Run records: the files of each job, the limit of 50, the reader, and ids that name no folder.
#include "core/json.hpp"
#include "jobs/run_record.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fs = std::filesystem;

namespace {

// The id is the start time in decimal and also names the file, so tests can derive a record's path
// from its start time. Cost and error stay unset.
RunRecord record(const std::string& job, uint64_t started,
                 std::optional<std::string> session = std::nullopt) {
    RunRecord run;
    run.id = std::to_string(started);
    run.job_id = job;
    run.job_name = "Nightly";
    run.trigger = "schedule";
    run.started_ms = started;
    run.finished_ms = started + 1000;
    run.status = "ok";
    run.summary = "all green";
    run.report = "# Report";
    run.session_id = std::move(session);
    run.turns = 3;
    run.exit_code = 0;
    return run;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Sorting by text matches the order in time only
    // while the names have equally many digits, as the 13-digit start times here do.
    std::sort(names.begin(), names.end());
    return names;
}

class RunRecords : public ::testing::Test {
protected:
    TempDir home;
    // Declared after home because its initializer uses it; members are set up in the order of
    // declaration.
    fs::path data = home / "data";

    // Home, data and configuration all point into the test's own folder, so the driver does not
    // touch the user's files. The tests write their records or jobs first and start it afterwards.
    std::unique_ptr<DriverProcess> start() {
        return std::make_unique<DriverProcess>(
            std::vector<std::string>{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string()});
    }
};

TEST_F(RunRecords, KeepsTheNewestFiftyAndReadsThemNewestFirst) {
    const uint64_t first = 1700000000000;
    // Sixty records go in, one millisecond apart, and the limit of 50 pushes out the ten oldest.
    // The oldest one left is first + 10.
    for (uint64_t i = 0; i < 60; ++i)
        ASSERT_TRUE(write_run_record(data, record("job-a", first + i)));
    auto names = names_in(data / "job-runs" / "job-a");
    ASSERT_EQ(names.size(), 50u);
    EXPECT_EQ(names.front(), std::to_string(first + 10) + ".json");
    EXPECT_EQ(names_in(data / "job-runs"), std::vector<std::string>{"job-a"}); // no temporary left behind
    EXPECT_EQ(read_text(data / "job-runs" / "job-a" / (std::to_string(first + 59) + ".json")),
              json_pretty(run_record_to_value(record("job-a", first + 59))));

    auto driver = start();
    Json runs = driver->ok("job_runs", {{"id", "job-a"}});
    ASSERT_EQ(runs.size(), 50u);
    EXPECT_EQ(runs[0]["id"], std::to_string(first + 59));
    EXPECT_EQ(runs[49]["id"], std::to_string(first + 10));
    // The file holds the indented form and the driver answers with the compact one, but both must
    // carry the same members in the same order.
    EXPECT_EQ(runs[0].dump(), run_record_serialize(record("job-a", first + 59)));

    // A damaged newest file is skipped, and still counts: the limit counts files.
    write_text(data / "job-runs" / "job-a" / (std::to_string(first + 59) + ".json"), "{\"id\":");
    runs = driver->ok("job_runs", {{"id", "job-a"}});
    ASSERT_EQ(runs.size(), 49u);
    EXPECT_EQ(runs[0]["id"], std::to_string(first + 58));
    // With a limit of 1 the damaged newest file uses up the only place, so the good record first +
    // 58 is not reached.
    EXPECT_TRUE(list_run_records(data, "job-a", 1).empty());
    EXPECT_EQ(driver->ok("job_runs", {{"id", "never-ran"}}), Json::array());
}

TEST_F(RunRecords, ReaderTakesOnlyValidRecords) {
    fs::path folder = data / "job-runs" / "j";
    Json full = run_record_to_value(record("j", 5));
    Json bare = full;
    // These five may be missing from a valid record and are then read as unset. The summary,
    // removed from the next variant, may not.
    for (const char* key : {"session_id", "cost_usd", "turns", "exit_code", "error"})
        bare.erase(key);
    Json no_summary = full;
    no_summary.erase("summary");
    Json wide_exit = full;
    // This is 2^32, one more than 32 bits can hold. Cut down to 32 bits it would read as 0, a
    // successful exit, so the whole record has to be refused.
    wide_exit["exit_code"] = 4294967296;
    write_text(folder / "1.json", bare.dump());
    write_text(folder / "2.json", no_summary.dump());
    write_text(folder / "3.json", R"({"id":"1","id":"2"})");
    write_text(folder / "4.json", wide_exit.dump());
    // The byte 0xFF never occurs in UTF-8, so this file is not valid JSON text.
    write_text(folder / "5.json", "\xff");
    auto records = list_run_records(data, "j", 50);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].session_id || records[0].cost_usd || records[0].turns || records[0].exit_code ||
                 records[0].error);

    RunRecord nan = record("j", 6);
    // JSON has no number for NaN, so the value holds null in its place.
    nan.cost_usd = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(run_record_to_value(nan)["cost_usd"].is_null());
}

// Ids from a hand-edited jobs.json must not reach outside job-runs.
TEST_F(RunRecords, IdsThatNameNoFolderTouchNothing) {
    // Bait for the reader: joined to job-runs, ".." leads to the data folder and "." to job-runs
    // itself. If either id were accepted, these records would be listed.
    write_text(data / "1.json", run_record_to_value(record("..", 1)).dump());
    write_text(data / "job-runs" / "2.json", run_record_to_value(record(".", 2)).dump());
    // The explicit length of 3 keeps the zero byte inside the last id; built from the literal
    // alone, the string would end after "x".
    for (const auto& id :
         std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "c:", std::string("x\0y", 3)}) {
        EXPECT_FALSE(job_dir(data, id)) << id;
        EXPECT_TRUE(list_run_records(data, id, 50).empty()) << id;
        EXPECT_FALSE(write_run_record(data, record(id, 7))) << id;
    }
    EXPECT_FALSE(fs::exists(data / "7.json"));
    EXPECT_FALSE(fs::exists(data / "job-runs" / "7.json"));

    auto driver = start();
    EXPECT_EQ(driver->ok("job_runs", {{"id", ".."}}), Json::array());
    // Deleting under such an id answers like any other delete, with null, but must remove nothing.
    // Following ".." would take the whole data folder, so files at both levels and the logs folder
    // are checked afterwards.
    EXPECT_TRUE(driver->ok("job_delete", {{"id", ".."}}).is_null());
    EXPECT_TRUE(fs::exists(data / "1.json"));
    EXPECT_TRUE(fs::exists(data / "job-runs" / "2.json"));
    EXPECT_TRUE(fs::exists(data / "logs"));
}

TEST_F(RunRecords, DeletingAJobRemovesItsRecordsAndSessionIdsFollowTheJobs) {
    Json jobs = Json::array();
    for (const char* id : {"one", "two"})
        jobs.push_back({{"id", id},
                        {"name", id},
                        {"folder", "/tmp"},
                        {"prompt", "p"},
                        {"cron", "0 9 * * *"},
                        {"enabled", false},
                        {"permissions", Json::object()},
                        {"notify", "never"},
                        {"timeout_min", 10},
                        {"created_ms", 1},
                        {"last_handled_ms", 1}});
    // Both jobs must be in the file before the driver starts, since the ids and the deletion below
    // depend on the jobs it knows.
    write_text(data / "jobs.json", jobs.dump());
    write_run_record(data, record("one", 100, "shared"));
    write_run_record(data, record("one", 200));
    write_run_record(data, record("two", 300, "shared"));
    write_run_record(data, record("two", 400, "own"));
    write_run_record(data, record("gone", 500, "orphan")); // no such job

    auto driver = start();
    // Jobs come in the order of jobs.json and each job's runs newest first: "one" gives nothing
    // for 200 and "shared" for 100, "two" gives "own" for 400 and "shared" for 300. Repeats are
    // kept, and "orphan" is left out because its job is not listed.
    EXPECT_EQ(driver->ok("job_session_ids"), Json::array({"shared", "own", "shared"}));
    EXPECT_EQ(driver->ok("jobs_list")[1]["last"]["id"], "400");
    EXPECT_TRUE(driver->ok("job_delete", {{"id", "one"}}).is_null());
    EXPECT_FALSE(fs::exists(data / "job-runs" / "one"));
    EXPECT_TRUE(fs::exists(data / "job-runs" / "two"));
    EXPECT_EQ(Json::parse(read_text(data / "jobs.json")).size(), 1u);
    // The session "shared" is still reported through run 300 of "two", though the run of "one"
    // that also used it is gone.
    EXPECT_EQ(driver->ok("job_session_ids"), Json::array({"own", "shared"}));
}

} // namespace
