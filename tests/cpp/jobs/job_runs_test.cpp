// Job runs through the real program and the fake claude: the command line and environment of the
// child, the events, records and log lines of a run, early failures, the time limit, the scheduler's
// first pass and review runs.
#include "core/time.hpp"
#include "platform/procs.hpp"
#include "sessions/consoles.hpp"
#include "support/driver.hpp"
#include "support/fake_claude.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <memory>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The fixture runs the program in a throwaway home with a scripted claude on its PATH. A test
// calls start(), saves a job through the driver, starts it, and follows it with next_run(). It
// then compares the events with what the fake recorded, the run files, the log and jobs.json. The
// helpers that talk to the program need start() to have been called first, while the file helpers
// also work after finish(), because everything they read lies under the temporary home.
class JobRuns : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are built from it in declaration order, and it
    // is destroyed last, after the driver that uses the folder.
    TempDir home;
    fs::path data = home / "data";
    fs::path folder = home / "work";
    // The fake's records add up here over all runs and restarts of one test, so an index into them
    // counts starts of claude since the test began.
    fs::path record = home / "claude-record.jsonl";
    // A run scripted with {"hold", held} stays running until release() (a guessed sleep ended runs
    // before a test had seen them running on a loaded machine).
    fs::path held = home / "release-runs";
    std::unique_ptr<DriverProcess> driver;

    // The existence of the file is the signal, not its content. It is never removed again, so
    // later runs with the same script go straight through.
    void release() { write_text(held, ""); }

    void SetUp() override {
        fs::create_directories(folder);
        fs::create_directories(home / "bin");
        // The link gives the fixture script the name the program looks up on PATH.
        fs::create_symlink(source_dir() / "tests" / "fixtures" / "fake-claude", home / "bin" / "claude");
    }

    void TearDown() override {
        // A grandchild can outlive both claude and its run, as in the test where it keeps the pipe
        // open. The temporary home is in its environment and marks it as this test's own, so a pid
        // that the system has since given to another process is left alone.
        for (const auto& grandchild : records("grandchild"))
            if (pid_t pid = grandchild["pid"].get<int>();
                process_environment_holds(pid, "HOME=" + home.path().string()))
                ::kill(pid, SIGKILL); // only while the pid is still this test's process
    }

    // Limits of the runs ("TB_TEST_…=ms"), shorter than the real ones.
    std::vector<std::string> limits;

    // `job_script`: FAKE_CLAUDE_JOB; `path`: PATH of the application.
    DriverProcess& start(const Json& job_script = Json::object(), std::string path = "") {
        // The folder with the fake comes first, so it wins over a claude installed on the machine.
        // A test that wants no claude at all passes its own PATH.
        if (path.empty())
            path = (home / "bin").string() + ":/usr/bin:/bin";
        std::vector<std::string> env = {"HOME=" + home.path().string(),
                                        "TALLOWBROOK_DATA_DIR=" + data.string(),
                                        "XDG_CONFIG_HOME=" + (home / "config").string(),
                                        "PATH=" + path,
                                        "TZ=UTC",
                                        "FAKE_CLAUDE_RECORD=" + record.string(),
                                        "FAKE_CLAUDE_JOB=" + job_script.dump()};
        // Each variable the program has to strip is set here first. Without that, its absence in
        // the child would prove nothing.
        for (auto name : CLAUDE_ENV_STRIP)
            env.push_back(std::string(name) + "=set-by-the-parent");
        env.insert(env.end(), limits.begin(), limits.end());
        // The new process is built before the assignment destroys the previous one, so a test that
        // restarts on the same data calls finish() first.
        driver = std::make_unique<DriverProcess>(env);
        driver->ready();
        return *driver;
    }

    // Several values are chosen to be awkward. The prompt begins with a dash and so needs the "--"
    // before it, one command is blank and must vanish, another has spaces to trim, and the budget
    // 2.5 must reach claude as "2.50". The job is disabled, so its runs come from job_run and not
    // from the clock.
    Json input(const std::string& name = "Nightly export") const {
        return Json{{"id", nullptr},
                    {"name", name},
                    {"folder", folder.string()},
                    {"prompt", "-write hello"},
                    {"cron", "0 9 * * *"},
                    {"enabled", false},
                    {"permissions", {{"read", true}, {"commands", {"git log *", "   ", " npm test "}}}},
                    {"notify", "always"},
                    {"timeout_min", 10},
                    {"model", "sonnet"},
                    {"secrets", Json::array({{{"name", "API_TOKEN"}, {"value", "tok-0123456789"}}})},
                    {"kind", nullptr},
                    {"max_cost", 2.5}};
    }

    // Returns the id under which the job was stored, which job_run and run_files() need. A null id
    // in the input makes a new job each time, appended to the file.
    std::string save(const Json& job) { return driver->ok("job_save", {{"input", job}}).get<std::string>(); }

    // The next job-run event whose status is (or is not) "running".
    Json next_run(bool running, std::chrono::milliseconds timeout = 30s) {
        // Events of the other sort are consumed and dropped, so next_run(false) also steps over
        // the start event of the same run. The timeout applies to each wait, not to the whole
        // loop, and running out of it gives a null value.
        for (;;) {
            auto event = driver->wait_event("job-run", timeout);
            if (!event)
                return Json();
            // Every status other than "running" counts as an end, whether ok, attention, error or
            // timeout.
            if (((*event)["status"] == "running") == running)
                return *event;
        }
    }

    std::vector<Json> records(const std::string& kind) { return fake_claude_records(record, kind); }

    std::vector<fs::path> run_files(const std::string& job_id) {
        std::vector<fs::path> files;
        // With the error code a job that has no run folder yields an empty list instead of an
        // exception.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data / "job-runs" / job_id, ec))
            files.push_back(entry.path());
        return files;
    }

    std::string log() { return read_text(data / "logs" / "tallowbrook.log"); }
    Json stored_jobs() { return json_parse(read_text(data / "jobs.json")).value(); }
};

TEST_F(JobRuns, AManualRunPassesOptionsThenThePromptAndMasksTheSecret) {
    // The fake puts the variable's value into its answer, so the secret really passes through the
    // output that has to be masked. The hold keeps the run alive until the second job_run has been
    // refused.
    start({{"hold", held}, {"result", "Used {env:API_TOKEN} here.\nSTATUS: ok - token {env:API_TOKEN}"}});
    std::string id = save(input());
    EXPECT_TRUE(driver->ok("job_run", {{"id", id}}).is_null());
    EXPECT_EQ(driver->error("job_run", {{"id", id}}), "this job is already running");
    EXPECT_EQ(driver->error("job_run", {{"id", "no-such-job"}}), "no such job");

    // A running record already has the field finished_ms, with 0 standing for not finished yet.
    Json running = next_run(true);
    EXPECT_EQ(running["trigger"], "manual");
    EXPECT_EQ(running["finished_ms"], 0);
    release();
    Json done = next_run(false);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["status"], "ok");
    EXPECT_EQ(done["id"], running["id"]);
    // The last line of the result is taken apart: "ok" becomes the status, the text after " - "
    // the summary, and the lines before it the report. Masking applies to both texts.
    EXPECT_EQ(done["summary"], "token [secret]");
    EXPECT_EQ(done["report"], "Used [secret] here.");
    EXPECT_EQ(done["exit_code"], 0);
    EXPECT_EQ(done["turns"], 2);
    EXPECT_TRUE(done["session_id"].is_string());
    // One event for the start and one for the end, and nothing in between.
    EXPECT_EQ(driver->events("job-run").size(), 2u);

    auto starts = records("start");
    ASSERT_EQ(starts.size(), 1u);
    // The order matters: options first, then "--", then the prompt, so that "-write hello" is not
    // read as an option. The blank command has left no empty Bash() entry, and "npm test" has lost
    // its spaces.
    std::vector<std::string> expected = {"-p",
                                         "--output-format",
                                         "json",
                                         "--append-system-prompt",
                                         "You are running UNATTENDED as the scheduled job \"Nightly export\"",
                                         "--model",
                                         "sonnet",
                                         "--max-budget-usd",
                                         "2.50",
                                         "--allowedTools",
                                         "Read,Glob,Grep,Bash(git log *),Bash(npm test)",
                                         "--",
                                         "-write hello"};
    auto argv = starts[0]["argv"].get<std::vector<std::string>>();
    ASSERT_EQ(argv.size(), expected.size());
    // The appended system prompt goes on after the job's name. Cutting it to the length of the
    // expected opening lets the whole vectors be compared, and the size check above makes index 4
    // valid.
    argv[4] = argv[4].substr(0, expected[4].size());
    EXPECT_EQ(argv, expected);
    EXPECT_EQ(starts[0]["cwd"], folder.string());
    const Json& env = starts[0]["env"];
    EXPECT_EQ(env["API_TOKEN"], "tok-0123456789");
    for (auto name : CLAUDE_ENV_STRIP)
        EXPECT_FALSE(env.contains(name)) << name;

    // One run leaves one file, named after the run's id.
    auto files = run_files(id);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), done["id"].get<std::string>() + ".json");
    std::string text = log();
    EXPECT_NE(text.find("job   Nightly export started (manual)"), std::string::npos);
    EXPECT_NE(text.find("job   Nightly export finished: ok ("), std::string::npos);
    // The secret must be absent from each place a run is written to: the log, the run's file and
    // the events. The child's environment above is where it has to appear in clear.
    for (const std::string& written : {text, read_text(files[0]), json_dump(driver->events("job-run"))})
        EXPECT_EQ(written.find("tok-0123456789"), std::string::npos);
    // The stored record, read back through the command, equals the event that announced the end.
    EXPECT_EQ(driver->ok("job_runs", {{"id", id}})[0], done);
}

// The four jobs are saved while they are still valid and are spoiled afterwards, because job_save
// would refuse a missing folder or a budget under a cent. The program is then started anew for
// each case, and the failure has to come from the run itself.
TEST_F(JobRuns, EarlyFailuresEndTheRunWithTheirSentence) {
    Json job = input();
    job["permissions"] = Json::object();
    job["secrets"] = Json::array();
    start();
    std::string plain = save(job);
    job["name"] = "Gone";
    job["folder"] = (home / "gone").string();
    // The folder exists just long enough for the save to accept it.
    fs::create_directories(home / "gone");
    std::string gone = save(job);
    fs::remove(home / "gone");
    job["name"] = "Sealed";
    job["folder"] = folder.string();
    job["secrets"] = Json::array({{{"name", "API_TOKEN"}, {"value", "tok-0123456789"}}});
    std::string sealed = save(job);
    job["name"] = "Cheap";
    job["secrets"] = Json::array();
    std::string cheap = save(job);
    // The program is stopped before its file is edited, so the next start reads the edited jobs.
    EXPECT_EQ(driver->finish(), 0);
    // A sealed value another key made cannot be read back; a budget under a cent (kept by an older
    // version, or written by hand) would reach claude as "0.00", which it refuses.
    Json stored = stored_jobs();
    // The indexes follow the order of saving: plain is 0, gone 1, sealed 2 and cheap 3.
    stored[2]["secrets"][0]["sealed"] = "AQAAAA==";
    stored[3]["max_cost"] = 0.004;
    write_text(data / "jobs.json", stored.dump());

    struct Case {
        std::string id;
        std::string path;
        std::string message;
    } cases[] = {
        {plain, "/usr/bin:/bin", "claude CLI not found on PATH"},
        {gone, "", "folder does not exist: " + (home / "gone").string()},
        {sealed, "", "secret API_TOKEN: "},
        {cheap, "", "the budget per run must be at least $0.01 (leave it empty for no limit)"},
    };
    for (const auto& c : cases) {
        // An empty path selects the default PATH with the fake on it. Only the first case leaves
        // the fake out.
        start(Json::object(), c.path);
        driver->ok("job_run", {{"id", c.id}});
        Json done = next_run(false);
        EXPECT_EQ(done["status"], "error") << c.message;
        // Only the beginning is compared, since the message about the secret continues with a
        // reason that is not fixed here.
        EXPECT_TRUE(done["summary"].get<std::string>().starts_with(c.message)) << done["summary"];
        EXPECT_EQ(done["error"], done["summary"]);
        EXPECT_TRUE(done["exit_code"].is_null() && done["report"] == "");
        // A run that fails before claude starts still leaves its record.
        EXPECT_EQ(run_files(c.id).size(), 1u);
        // The failed run has left the running jobs.
        EXPECT_TRUE(driver->ok("job_run", {{"id", c.id}}).is_null());
        // Waits for the second run to end before the program is told to finish.
        next_run(false);
        EXPECT_EQ(driver->finish(), 0);
    }
    EXPECT_TRUE(records("start").empty()) << "claude never started";
    EXPECT_NE(log().find("job   Sealed finished: error ("), std::string::npos);
    EXPECT_EQ(stored_jobs()[3]["max_cost"], 0.004) << "the job stays as stored";
}

// Claude Code refuses an option on standard error alone: the record says so.
TEST_F(JobRuns, ARunWithNoOutputCarriesTheEndOfStandardError) {
    // The script gives an empty standard output, one line on standard error and exit code 1, so
    // standard error is the only source for the explanation.
    start({{"stdout", ""}, {"stderr", "error: unknown option '--frobnicate'\n"}, {"exit", 1}});
    std::string id = save(input());
    driver->ok("job_run", {{"id", id}});
    Json done = next_run(false);
    EXPECT_EQ(done["status"], "error");
    EXPECT_EQ(done["exit_code"], 1);
    // The code comes first and the text of standard error follows, without its final newline.
    EXPECT_EQ(done["error"], "claude exited with code 1 and no output: error: unknown option '--frobnicate'");
}

// A minute of the job's timeout lasts 3 s here.
TEST_F(JobRuns, AChildPastItsLimitIsEndedWithItsWholeTree) {
    // Has to be set before start(), which copies the limits into the environment. Two minutes of
    // 3000 ms make the limit 6 s, while the messages still speak of 2 min.
    limits = {"TB_TEST_JOB_MINUTE_MS=3000"};
    // The child ignores the polite signal and would sleep for 600 s, so only a forced kill can end
    // it in time. The grandchild shows whether the kill reaches the whole tree.
    start({{"sleep", 600}, {"grandchild", 600}, {"ignore_term", true}});
    Json job = input();
    job["timeout_min"] = 2;
    std::string id = save(job);
    auto began = std::chrono::steady_clock::now();
    driver->ok("job_run", {{"id", id}});
    // The wait is longer than the 60 s allowed below, so a slow stop fails on the measured time
    // and not on a missing event.
    Json done = next_run(false, 120s);
    auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["status"], "timeout");
    EXPECT_EQ(done["summary"], "stopped after 2 min (timeout)");
    // A process ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(done["exit_code"], 128 + SIGKILL);
    EXPECT_EQ(done["error"], "claude exited with code 137 and no output");
    EXPECT_GE(took, 6s);
    EXPECT_LT(took, 60s) << "long before the child's own end";
    auto starts = records("start");
    auto grandchildren = records("grandchild");
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(grandchildren.size(), 1u);
    EXPECT_TRUE(process_gone(starts[0]["pid"].get<int>()));
    EXPECT_TRUE(process_gone(grandchildren[0]["pid"].get<int>()));
}

// Its output pipe stays open while a grandchild holds it: the run is done when claude exits, and
// recorded from the result it printed.
TEST_F(JobRuns, OutputHeldOpenByAGrandchildStillGivesTheResult) {
    // The grandchild lives for 120 s and the wait below is 60 s, so a run that waited for the pipe
    // to close could not pass.
    start({{"grandchild", 120}, {"result", "Exported.\nSTATUS: ok - three files"}});
    std::string id = save(input());
    driver->ok("job_run", {{"id", id}});
    Json done = next_run(false, 60s);
    EXPECT_EQ(done["status"], "ok");
    EXPECT_EQ(done["summary"], "three files");
    EXPECT_EQ(done["report"], "Exported.");
    EXPECT_EQ(done["exit_code"], 0);
    ASSERT_EQ(records("grandchild").size(), 1u);
    // Without this check the test could pass merely because the grandchild had ended early.
    // TearDown kills it afterwards.
    EXPECT_FALSE(process_gone(records("grandchild")[0]["pid"].get<int>())) << "answered before its end";
}

// Far more output than is kept comes before the result line: the result is read all the same.
TEST_F(JobRuns, AResultAfterAFloodOfOutputIsRead) {
    // 8 << 20 is 8388608. The result comes after the flood, so keeping only the beginning of the
    // output would lose it.
    start({{"flood", 8 << 20}, {"result", "Counted.\nSTATUS: attention - two left"}});
    std::string id = save(input());
    driver->ok("job_run", {{"id", id}});
    Json done = next_run(false, 60s);
    EXPECT_EQ(done["status"], "attention");
    EXPECT_EQ(done["summary"], "two left");
    EXPECT_EQ(done["report"], "Counted.");
}

// A stored job whose fire time passed while the application was not running.
Json due_job(const std::string& id, const fs::path& folder, int64_t fire_ms) {
    // The schedule is built in UTC because start() sets TZ=UTC. A fire time of 02:17 UTC becomes
    // "17 2 * * *".
    time_t fire = static_cast<time_t>(fire_ms / 1000);
    std::tm at{};
    gmtime_r(&fire, &at);
    // The last handled time lies two hours before the fire time. With a daily schedule, and a
    // start less than a day later, exactly one fire time has been missed.
    return Json{{"id", id},
                {"name", "job " + id},
                {"folder", folder.string()},
                {"prompt", "p"},
                {"cron", std::to_string(at.tm_min) + " " + std::to_string(at.tm_hour) + " * * *"},
                {"enabled", true},
                {"permissions", Json::object()},
                {"notify", "never"},
                {"timeout_min", 10},
                {"created_ms", 1},
                {"last_handled_ms", fire_ms - 2 * 3600 * 1000}};
}

TEST_F(JobRuns, TheFirstPassCatchesUpOnceAndRunsAtMostTwo) {
    // Three hours ago, rounded down to the full minute, since a cron schedule knows no seconds:
    // 125000 ms would become 120000. The check on last_handled_ms at the end needs this exact
    // value.
    int64_t fire = (now_ms() - 3 * 3600 * 1000) / 60000 * 60000;
    // Written before start(), because it is the first pass after starting that is tested.
    write_text(data / "jobs.json", Json::array({due_job("a", folder, fire), due_job("b", folder, fire),
                                                due_job("c", folder, fire)})
                                       .dump());
    start({{"hold", held}});
    // A set, since the order in which the two start events arrive does not matter.
    std::set<std::string> started;
    for (int i = 0; i < 2; ++i) {
        Json running = next_run(true);
        EXPECT_EQ(running["trigger"], "catch-up");
        started.insert(running["job_id"].get<std::string>());
    }
    EXPECT_EQ(started, (std::set<std::string>{"a", "b"}));
    // Waits up to about 10 s for the log line before the runs are released. Released earlier, a
    // run could end and free a place for the third job before it had been skipped.
    for (int i = 0; i < 1000 && log().find("job   job c due but skipped") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    release();
    next_run(false);
    next_run(false);
    EXPECT_FALSE(driver->wait_event("job-run", 1s).has_value()) << "the third job's fire time is dropped";
    EXPECT_NE(log().find("job   job c due but skipped (already running or 2 jobs busy)"), std::string::npos);
    Json jobs = stored_jobs();
    // The skipped job is marked as handled too, and with the fire time itself, not the time of the
    // pass. That is why it does not come back.
    for (const Json& job : jobs)
        EXPECT_EQ(job["last_handled_ms"], fire) << job["id"];
}

class ReviewRuns : public JobRuns {
protected:
    fs::path repo = home / "app";
    std::string base, head;

    // A clone whose branch is two commits ahead of its upstream.
    void SetUp() override {
        // The base sets up the folders and the fake first, and the clone is then made beside them.
        JobRuns::SetUp();
        std::string h = home.path().string();
        // The first commit is pushed and set as upstream, and two more stay local. Switching off
        // the global git configuration and naming an author keep the machine's own settings out,
        // and the branch name is asked for because the default differs between machines.
        ASSERT_EQ(run_shell("set -e; cd '" + h +
                            "'; export GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_NAME=a GIT_AUTHOR_EMAIL=a@b "
                            "GIT_COMMITTER_NAME=a GIT_COMMITTER_EMAIL=a@b; git init -q --bare origin.git; "
                            "git clone -q origin.git app 2>/dev/null; cd app; echo 1 > a; git add a; "
                            "git commit -qm one; git push -q origin HEAD 2>/dev/null; "
                            "git branch -q -u origin/$(git branch --show-current); echo 2 > a; "
                            "git commit -qam two; echo 3 > a; git commit -qam three"),
                  0);
        // HEAD~2 is the pushed commit, so it is the point from which the review has to start.
        base = git("rev-parse HEAD~2");
        head = git("rev-parse HEAD");
    }

    std::string git(const std::string& args) {
        // The output goes to a file outside the repository, where it cannot show up as uncommitted
        // work.
        fs::path out = home / "git-out";
        run_shell("cd '" + repo.string() + "' && git " + args + " > '" + out.string() + "'");
        std::string text = read_text(out);
        // Only the first line is returned, without its newline. Output with no newline is returned
        // whole.
        return text.substr(0, text.find('\n'));
    }

    // The prompt is the last argument. The index counts starts of claude, not runs, so a review
    // that found nothing new has no entry.
    std::string prompt_of_run(size_t index) { return records("start").at(index)["argv"].back(); }
};

TEST_F(ReviewRuns, ReviewsTheUnpushedCommitsOnceAndThenFindsNothingNew) {
    // The hold keeps the first review running while the same repository is asked for again.
    start({{"hold", held}});
    EXPECT_EQ(driver->error("review_start", {{"repo", (home / "missing").string()}}),
              "folder does not exist: " + (home / "missing").string());
    std::string id = driver->ok("review_start", {{"repo", repo.string()}}).get<std::string>();
    // Extra slashes at the end still lead to the same job. Otherwise a second review job would
    // have been made for the folder.
    EXPECT_EQ(driver->error("review_start", {{"repo", repo.string() + "//"}}), "this job is already running");
    release();
    ASSERT_EQ(next_run(false)["status"], "ok");

    // The prompt abbreviates commit ids to ten characters.
    std::string b = base.substr(0, 10), h = head.substr(0, 10);
    std::string prompt = prompt_of_run(0);
    EXPECT_TRUE(prompt.starts_with("Review the code changes described at the end of this message."));
    EXPECT_TRUE(prompt.ends_with("\n\nChanges to review:\n- 2 commit(s) from " + b + " to " + h +
                                 ". Start with `git log --oneline " + b + ".." + h + "` and `git diff " + b +
                                 ".." + h + "`.\n"))
        << prompt;
    Json job = stored_jobs()[0];
    EXPECT_EQ(job["name"], "Review: app");
    EXPECT_EQ(job["enabled"], false);
    EXPECT_EQ(job["cron"], "0 18 * * 1-5");
    EXPECT_EQ(job["kind"], "review");
    // Holds the reviewed commit, a space and a second id. The next review compares against this
    // state.
    EXPECT_TRUE(job["review_last"].get<std::string>().starts_with(head + " "));

    // The finished job is reused, so its id comes back. The run ends as ok without claude, because
    // neither the commits nor the working tree have changed.
    EXPECT_EQ(driver->ok("review_start", {{"repo", repo.string() + "/"}}), id);
    Json again = next_run(false);
    EXPECT_EQ(again["summary"], "Nothing new to review since the last review");
    EXPECT_EQ(again["status"], "ok");
    EXPECT_EQ(records("start").size(), 1u) << "claude did not run";
    EXPECT_NE(log().find("job   Review: app finished: nothing new to review"), std::string::npos);

    // New uncommitted work: only that is reviewed.
    write_text(repo / "b", "new\n");
    driver->ok("review_start", {{"repo", repo.string()}});
    next_run(false);
    // This is the third review but only the second start of claude, hence index 1. The commits
    // already reviewed are not offered again.
    EXPECT_TRUE(prompt_of_run(1).ends_with(
        "Changes to review:\n- Uncommitted work in the working tree. See `git status --short` and `git diff "
        "HEAD`; read new (untracked) files directly.\n"));
}

// review_last is hand-editable: what is not two object ids counts as no review yet. A folder that
// is no repository fails in the run.
TEST_F(ReviewRuns, AMalformedLastReviewCountsAsNoneAndAFolderOutsideGitFails) {
    // With a fire time of 0 the helper gives the schedule "0 0 * * *" and a negative last handled
    // time, which is why that field is replaced below.
    Json job = due_job("r", repo, 0);
    job["enabled"] = false;
    job["last_handled_ms"] = 1;
    job["kind"] = "review";
    // Two words separated by a space, as in a valid value, but the first is an option with which
    // git diff writes to a file. The check that x does not exist shows it had no such effect.
    job["review_last"] = "--output=" + (home / "x").string() + " " + head;
    write_text(data / "jobs.json", Json::array({job}).dump());
    start();
    // The stored review job for this folder is found and used under its own id.
    EXPECT_EQ(driver->ok("review_start", {{"repo", repo.string()}}), "r");
    next_run(false);
    // With no usable last review the range begins at the upstream again, as in a first review.
    EXPECT_NE(prompt_of_run(0).find("- 2 commit(s) from " + base.substr(0, 10)), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "x"));

    // A folder outside any repository gets its review job all the same; its run fails.
    driver->ok("review_start", {{"repo", folder.string()}});
    // The command itself succeeds here, so the failure has to be read from the event.
    Json failed = next_run(false);
    EXPECT_EQ(failed["status"], "error");
    EXPECT_EQ(failed["summary"], "this folder is not inside a git repository");
    // This failure writes no "finished" line, unlike the early failures above, which log
    // "finished: error (".
    EXPECT_EQ(log().find("job   Review: work finished"), std::string::npos);
}

// Three tries of which the second lost its folder: the judge job names the other two, may run only
// their two diffs and git status, and is reused for the same task in the same folder.
class TriesJudge : public JobRuns {
protected:
    fs::path repo = home / "app";

    void SetUp() override {
        JobRuns::SetUp();
        // The first try changes a tracked line, the third adds an untracked file, and the folder
        // of the second is deleted without telling git. The three therefore cover an edit, a new
        // file and a try that cannot be used.
        ASSERT_EQ(run_shell("set -e; cd '" + home.path().string() +
                            "'; export GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_NAME=a GIT_AUTHOR_EMAIL=a@b "
                            "GIT_COMMITTER_NAME=a GIT_COMMITTER_EMAIL=a@b; git init -q app; cd app; "
                            "echo 1 > a; git add a; git commit -qm one; for t in t1 t2 t3; do git worktree "
                            "add -q .claude/worktrees/$t 2>/dev/null; done; echo 2 > .claude/worktrees/t1/a; "
                            "echo 3 > .claude/worktrees/t3/b; rm -rf .claude/worktrees/t2"),
                  0);
    }

    Json tries(std::initializer_list<const char*> names) {
        Json list = Json::array();
        for (const char* name : names)
            list.push_back({{"session", name}, {"path", repo / ".claude" / "worktrees" / name}});
        return list;
    }
    // The default task has two lines so that the job's name can be seen to take only the first.
    // The whole answer is returned, because the tests look at refusals as well as results.
    Json judge(const Json& list, const std::string& task = "Make the parser faster\nand smaller") {
        return driver->call("tries_judge", {{"main", repo}, {"task", task}, {"tries", list}});
    }
};

TEST_F(TriesJudge, SavesAReadOnlyJobForTheUsableTriesAndReusesIt) {
    start({{"hold", held}});
    // The second try has no folder, which leaves one usable try. The refusal comes before anything
    // is saved.
    EXPECT_EQ(judge(tries({"t1", "t2"}))["error"],
              "at least two tries with a worktree are needed to compare");
    EXPECT_FALSE(fs::exists(data / "jobs.json"));

    Json summaries = driver->ok("tries_compare", {{"main", repo}, {"tries", tries({"t1", "t2", "t3"})}});
    // The index is the place in the request, so diff(2) belongs to t3 although t2 drops out. Both
    // ids are cut to twelve characters, as in the stored commands.
    auto diff = [&](size_t i) {
        return "git diff " + summaries[i]["base"].get<std::string>().substr(0, 12) + " " +
               summaries[i]["tree"].get<std::string>().substr(0, 12);
    };
    Json answer = judge(tries({"t1", "t2", "t3"}));
    ASSERT_EQ(answer["ok"], true) << answer;
    std::string id = answer["result"];
    // The held run makes this a refusal. After the release the same request is accepted further
    // down.
    EXPECT_EQ(judge(tries({"t1", "t2", "t3"}))["error"], "this job is already running");
    release();
    ASSERT_EQ(next_run(false)["status"], "ok");

    Json job = stored_jobs()[0];
    EXPECT_EQ(job["id"], id);
    EXPECT_EQ(job["name"], "Compare tries: Make the parser faster");
    EXPECT_EQ(job["folder"], repo.string());
    EXPECT_EQ(job["enabled"], false);
    EXPECT_EQ(job["cron"], "0 9 * * *");
    EXPECT_EQ(job["timeout_min"], 20);
    EXPECT_EQ(job["kind"], "judge");
    // The commands name the exact objects to compare, so no other diff is allowed. The unusable
    // second try adds no command.
    EXPECT_EQ(job["permissions"]["commands"], Json::array({diff(0), diff(2), "git status *"}));
    EXPECT_EQ(job["permissions"]["edit"], false);
    std::string prompt = job["prompt"];
    EXPECT_NE(prompt.find("The task given to every attempt:\nMake the parser faster\nand smaller\n\n"),
              std::string::npos);
    std::string t1 = (repo / ".claude/worktrees/t1").string(), t3 = (repo / ".claude/worktrees/t3").string();
    // The tries keep their original numbers, so the second one listed is called Try 3. Replacing
    // the only line of a gives +1 -1, and the new one-line file b gives +1 -0.
    EXPECT_NE(prompt.find("command shown; read files in its folder for context):\n"
                          "- Try 1: folder " +
                          t1 + "; 1 file(s) changed, +1 -1. Diff: `" + diff(0) +
                          "`\n"
                          "- Try 3: folder " +
                          t3 + "; 1 file(s) changed, +1 -0. Diff: `" + diff(2) +
                          "`\n\n"
                          "Judge each attempt on:"),
              std::string::npos)
        << prompt;
    EXPECT_TRUE(prompt.ends_with("(or 'No try is acceptable: <reason>')."));
    // Only these tools, and no settings file may allow more.
    std::vector<std::string> argv = records("start").at(0)["argv"];
    auto restricted = std::find(argv.begin(), argv.end(), "--restricted");
    // Seven arguments remain: --restricted, --tools and its list, --allowedTools and its list,
    // "--" and the prompt. If the option were missing the distance would be 0, so this also guards
    // the range read below.
    ASSERT_EQ(argv.end() - restricted, 7) << json_dump(argv);
    EXPECT_EQ(std::vector<std::string>(restricted, restricted + 5),
              (std::vector<std::string>{"--restricted", "--tools", "Read,Glob,Grep,Bash", "--allowedTools",
                                        "Read,Glob,Grep,Bash(" + diff(0) + "),Bash(" + diff(2) +
                                            "),Bash(git status *)"}));
    EXPECT_EQ(argv.back(), prompt);

    // The same task in the same folder: the same job, no second one.
    EXPECT_EQ(judge(tries({"t1", "t2", "t3"}))["result"], id);
    ASSERT_EQ(next_run(false)["status"], "ok");
    EXPECT_EQ(stored_jobs().size(), 1u);
}

} // namespace
