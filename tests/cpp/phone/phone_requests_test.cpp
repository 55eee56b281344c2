// Phone requests on the computer: the dispatcher over scripted repositories with a bare origin,
// the jobs, turns and usage bodies, and the relays to a page that this test plays.
#include "core/applog.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "git/runner.hpp"
#include "git_sandbox.hpp"
#include "jobs/job_edit.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/run_record.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/words/dispatcher.hpp"
#include "phone/words/workspace.hpp"
#include "sessions/rules.hpp"
#include "support/children.hpp"
#include "transcripts/usage_cache.hpp"
#include "transcripts/usage_worker.hpp"
#include "turns/turn_store.hpp"

#include <gtest/gtest.h>

#include <future>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Plays the desktop page: records every `phone-do` and answers it as the test says, from another
// thread, the way the page's `phone_done` arrives.
class ScriptedPage : public Emitter {
public:
    using Answer = std::function<std::optional<std::pair<bool, Json>>(const Json& request)>;

    // Runs on the thread that sends the relay. The request is recorded before the answer is worked
    // out, so seen() also holds requests that get no answer. An Answer that returns nothing leaves
    // the relay waiting until its time limit.
    void emit(std::string_view event, const Json& payload) override {
        if (event != "phone-do")
            return;
        Answer answer;
        {
            // The lock covers the recording and the copy of the answer function; the function
            // itself runs after it is released, so it does not hold up seen().
            std::lock_guard guard(lock_);
            seen_.push_back(payload);
            answer = answer_;
        }
        auto relays = relays_.lock();
        if (!answer || !relays)
            return;
        // The reply is worked out here, but delivered by a thread of its own under the id of the
        // request. The thread holds a shared pointer, so the relays live until the answer is in.
        if (auto reply = answer(payload))
            std::thread([relays, id = payload["id"].get<uint64_t>(), reply = *reply] {
                relays->answer(id, reply.first, reply.second);
            }).detach();
    }

    // May be called again within a test to change the page's behaviour for later requests. The
    // relays are made with this page, so it takes them as a weak pointer; a shared one could tie
    // the two in a cycle.
    void answer_with(Answer answer, std::weak_ptr<PhoneRelays> relays) {
        std::lock_guard guard(lock_);
        answer_ = std::move(answer);
        relays_ = std::move(relays);
    }

    // Returns a copy taken under the lock, which a later request does not change.
    std::vector<Json> seen() const {
        std::lock_guard guard(lock_);
        return seen_;
    }

private:
    mutable std::mutex lock_;
    Answer answer_;
    std::weak_ptr<PhoneRelays> relays_;
    std::vector<Json> seen_;
};

// Builds the desk by hand, without the application: a sandbox with the workspace folder Work, a
// real runtime and log, and a scripted page behind the relays. A test sends a word through ask()
// or refusal() and then checks the repository, page->seen() and phone_log_lines() for what the
// word did or left undone.
class PhoneRequests : public ::testing::Test {
protected:
    GitSandbox git;
    fs::path data = git / "data";
    fs::path work = git / "Work";
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(2, 4);
    std::shared_ptr<ScriptedPage> page = std::make_shared<ScriptedPage>();
    std::shared_ptr<PhoneDesk> desk = std::make_shared<PhoneDesk>();

    void SetUp() override {
        fs::create_directories(data / "logs");
        fs::create_directories(work);
        ASSERT_TRUE(applog_open(data / "logs" / "tallowbrook.log"));
        desk->data_dir = data;
        desk->projects_dir = git / "home" / ".claude" / "projects";
        desk->runtime = runtime;
        desk->gateway = std::make_shared<GatewayShared>(data);
        // Work is the one workspace root, so what the tests put elsewhere in the sandbox is
        // outside the workspaces.
        desk->gateway->set_sessions(Json::array(), {work.string()});
        // The limit of 300 ms keeps a test short when the page gives no answer. A test that needs
        // another limit replaces desk->relays.
        desk->relays = std::make_shared<PhoneRelays>(runtime, page, 300ms);
        desk->repos = std::make_shared<WorkspaceRepoCache>();
        desk->turns = std::make_shared<TurnsFolder>(data / "turns");
        fs::create_directories(data / "turns");
        desk->jobs = load_jobs(data, nullptr);
    }

    void TearDown() override {
        // The runtime stops first, while the log is still open for what its last work may write.
        runtime->stop();
        applog_close_for_test();
    }

    // Hands over the relays the desk has at this moment. A test that replaces desk->relays must do
    // so before calling this, or the answers go to the old ones.
    void page_answers(ScriptedPage::Answer answer) { page->answer_with(std::move(answer), desk->relays); }

    // Turns the dispatcher's callback into a plain return value. The promise is shared because the
    // callback has to be copyable, and because it may still arrive after the 60 seconds are over
    // and this call has returned.
    Result<Json> ask(const std::string& word, const Json& args = Json::object()) {
        auto outcome = std::make_shared<std::promise<Result<Json>>>();
        auto future = outcome->get_future();
        phone_request_dispatch(desk, word, args,
                               [outcome](Result<Json> answer) { outcome->set_value(answer); });
        if (future.wait_for(60s) != std::future_status::ready)
            return fail("test: no outcome");
        return future.get();
    }

    // Returns the error text and fails the test if the word succeeded. An empty result alone
    // proves nothing, since a refusal can itself be an empty text.
    std::string refusal(const std::string& word, const Json& args) {
        auto outcome = ask(word, args);
        EXPECT_FALSE(outcome) << word << " " << args.dump() << " answered " << outcome->dump();
        return outcome ? std::string() : outcome.error();
    }

    // Work/app with one commit pushed to a bare origin, and a changed file.
    fs::path app_with_origin() {
        // The origin has to exist before the second script pushes to it. That script pushes main
        // by name, so the sandbox's git must start new repositories on that branch.
        git.script("origin.git", "git init -q --bare");
        return git.script("Work/app", "git init -q\n"
                                      "echo one > a.txt\n"
                                      "git add a.txt\n"
                                      "git commit -q -m first\n"
                                      "git remote add origin '" +
                                          (git / "origin.git").string() +
                                          "'\n"
                                          "git push -q -u origin main\n"
                                          "echo two > a.txt\n");
    }

    // Cuts off what stands before "phone: " in each line, so tests can compare whole messages in
    // order.
    std::vector<std::string> phone_log_lines() const {
        std::vector<std::string> lines;
        for (const auto& line : git.log_lines())
            if (line.find("phone: ") != std::string::npos)
                lines.push_back(line.substr(line.find("phone: ")));
        return lines;
    }
};

TEST_F(PhoneRequests, RefusalsComeBeforeAnyWork) {
    fs::path app = app_with_origin();
    std::string repo = app.string();
    // A real repository, so its refusal comes from where it lies and not from a missing folder.
    git.script("Elsewhere/foreign", "git init -q");
    std::string foreign = (git / "Elsewhere" / "foreign").string();
    struct Case {
        std::string word;
        Json args;
        std::string error;
    };
    const std::string not_file = "That is not a file of this repository.";
    const std::string not_repo = "That is not a repository of your workspaces.";
    const std::string cannot = "That cannot be done from a phone.";
    // The names themselves are fine; 501 of them are refused for their number.
    std::vector<std::string> many(501, "a.txt");
    // Some cases break two rules to fix the order of the checks: "Fetch" on a foreign repository
    // is answered as an unknown action, and a blank message there as a missing message, so both
    // are checked before the repository. Words and actions are case-sensitive, and a repository is
    // compared as written: the same path with a slash at its end is not known.
    const Case cases[] = {
        {"diff", {{"repo", repo}, {"file", "a/../b"}}, not_file},
        {"diff", {{"repo", repo + "/"}, {"file", "a.txt"}}, not_repo},
        {"repo", {{"repo", foreign}}, not_repo},
        {"git", {{"repo", repo}, {"action", "reword"}}, cannot},
        {"git", {{"repo", foreign}, {"action", "Fetch"}}, cannot},
        {"commit", {{"repo", foreign}, {"message", "   "}}, "Write a commit message first."},
        {"stage", {{"repo", repo}, {"paths", many}}, not_file},
        {"stage", {{"repo", repo}, {"paths", Json::array()}}, not_file},
        {"stage", {{"repo", repo}}, not_file},
        {"stage", {{"repo", repo}, {"paths", {"a.txt", "../x"}}}, not_file},
        {"turn_diff", {{"session", "s"}, {"id", "1"}, {"file", "/etc/passwd"}}, not_file},
        {"resume", {{"session", "a_b"}}, "That is not a session."},
        {"rename", {{"session", ""}, {"name", "x"}}, "That is not a session."},
        {"Docs", Json::object(), cannot},
        {"chat", Json::object(), cannot},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.word, c.args), c.error) << c.word << " " << c.args.dump();
    // After all the refusals nothing is staged, the page was asked nothing and no line was logged.
    EXPECT_EQ(git.output(app, "git diff --cached --name-only"), "");
    EXPECT_TRUE(page->seen().empty());
    EXPECT_TRUE(phone_log_lines().empty());
}

TEST_F(PhoneRequests, StageThenCommitAndPushToTheOrigin) {
    fs::path app = app_with_origin();
    // Both names are traps for a git command line: "-x" could be read as an option and "*" as a
    // pattern for every file. b.txt is there to show that it is not swept up.
    write_text(app / "-x", "dash\n");
    write_text(app / "*", "star\n");
    write_text(app / "b.txt", "left alone\n");
    Json repo = app.string();

    // "no" is a text and not a boolean, so it does not count as false and the files are staged.
    EXPECT_EQ(ask("stage", {{"repo", repo}, {"paths", {"a.txt", "-x", "*"}}, {"staged", "no"}}),
              Json::object());
    EXPECT_EQ(git.output(app, "git diff --cached --name-only"), "*\n-x\na.txt");
    // With a real false the path is unstaged. As a pattern "*" would have emptied the index; taken
    // as a name it leaves -x and a.txt staged.
    EXPECT_EQ(ask("stage", {{"repo", repo}, {"paths", {"*"}}, {"staged", false}}), Json::object());
    EXPECT_EQ(git.output(app, "git diff --cached --name-only"), "-x\na.txt");

    auto committed = ask("commit", {{"repo", repo}, {"message", " From the phone "}, {"push", true}});
    ASSERT_TRUE(committed) << committed.error();
    EXPECT_TRUE((*committed)["said"].get<std::string>().starts_with("Committed and pushed "))
        << committed->dump();
    // Read from the bare origin, which proves the push, and without the blanks around the message
    // that was sent.
    EXPECT_EQ(git.output(git / "origin.git", "git log -1 --format=%s main"), "From the phone");
    EXPECT_EQ(git.output(app, "git status --porcelain -- b.txt"), "?? b.txt");

    // The commit before took the whole index, so there is nothing left to commit. The refusal
    // leaves no line: the log still holds just the first commit.
    auto nothing = ask("commit", {{"repo", repo}, {"message", "again"}, {"push", "true"}});
    EXPECT_FALSE(nothing) << "nothing is staged";
    EXPECT_EQ(phone_log_lines(),
              std::vector<std::string>{"phone: a commit was made from a phone, and pushed"});

    auto fetched = ask("git", {{"repo", repo}, {"action", "fetch"}});
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_TRUE((*fetched)["said"].is_string());
    EXPECT_EQ(phone_log_lines().back(), "phone: git fetch was run from a phone");
}

TEST_F(PhoneRequests, RepositoriesAndDiffs) {
    fs::path app = app_with_origin();
    // A repository without a commit: git log fails there, while the status still lists new.txt.
    git.script("Work/empty", "git init -q\necho x > new.txt");

    auto rows = ask("repos");
    ASSERT_TRUE(rows);
    // app and empty; origin.git is a repository too, but lies beside Work and not in it.
    ASSERT_EQ(rows->size(), 2u);

    auto empty = ask("repo", {{"repo", (work / "empty").string()}});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ((*empty)["log"], Json::array()) << "a log that fails leaves the status";
    EXPECT_EQ((*empty)["status"]["files"].size(), 1u);

    auto full = ask("repo", {{"repo", app.string()}});
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ((*full)["log"].size(), 1u);
    EXPECT_EQ((*full)["log"][0]["subject"], "first");

    // "staged" as a text reads the working-tree side.
    auto diff = ask("diff", {{"repo", app.string()}, {"file", "a.txt"}, {"staged", "true"}});
    ASSERT_TRUE(diff) << diff.error();
    // The change to a.txt is not staged. The answer names what the working tree is compared with,
    // hence "staged" as the base.
    EXPECT_EQ((*diff)["base"], "staged") << diff->dump();
}

// A repository's words wait in its lane, as the page's calls do: words stuck on a hostile
// repository hold one git and no more, a word on a sound one answers, and the stuck ones end.
TEST_F(PhoneRequests, WordsStuckOnAHostileRepositoryLeaveTheOthersAnswering) {
    // The deadlines hold for the whole process. The destructor puts the defaults back even when an
    // ASSERT leaves the test early, so later tests do not run with 3 seconds.
    struct ShortReads {
        ShortReads() { git_set_deadlines({3s, 3s}); }
        ~ShortReads() { git_set_deadlines({}); }
    } short_reads;
    fs::path app = app_with_origin();
    // Opening a named pipe that nobody writes to blocks, so a git that reads .gitattributes hangs
    // here until its deadline. The pipe is made after the commit, which would otherwise hang
    // itself.
    fs::path hostile = git.script("Work/hostile", "git init -q && echo one > a.txt && git add a.txt\n"
                                                  "git commit -q -m one && mkfifo .gitattributes\n");
    std::vector<std::future<Result<Json>>> stuck;
    // Sent straight through the dispatcher because ask() would wait for each word in turn; here
    // six must be pending at once.
    for (int i = 0; i < 6; ++i) {
        auto outcome = std::make_shared<std::promise<Result<Json>>>();
        stuck.push_back(outcome->get_future());
        phone_request_dispatch(desk, "repo", {{"repo", hostile.string()}},
                               [outcome](Result<Json> answer) { outcome->set_value(answer); });
    }

    auto sound = ask("repo", {{"repo", app.string()}});
    ASSERT_TRUE(sound) << sound.error();
    EXPECT_EQ((*sound)["log"].size(), 1u);
    // Counts this process's own git children: with six words pending, at most the one at the head
    // of the lane may be running.
    EXPECT_LE(running_children(::getpid(), "git"), 1u);
    // The words take turns, so the later ones end well after a single deadline; the wait of 60
    // seconds leaves room for that. Each must fail with the timeout message that names its
    // repository.
    for (auto& outcome : stuck) {
        ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
        Result<Json> answer = outcome.get();
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().find(" in " + hostile.string() + " did not finish within "),
                  std::string::npos)
            << answer.error();
    }
}
TEST_F(PhoneRequests, JobRunsNewestEightOfAKnownJobOnly) {
    // A null id asks for a new job; job_save gives back the id under which the runs are then
    // filed.
    Json input = Json::parse(R"({"id":null,"name":"Nightly","prompt":"hello","cron":"0 9 * * *",
        "enabled":false,"permissions":{},"notify":"always","secrets":[],"timeout_min":10,"model":null,
        "kind":null,"max_cost":null})");
    input["folder"] = work.string();
    auto parsed = job_input_from_value(input);
    ASSERT_TRUE(parsed) << parsed.error();
    std::string id = job_save(*desk->jobs, *parsed).value();
    // Ids and start times rise together, so run 20 is the newest. Eight runs back from there end
    // at 20 - 8 + 1 = 13, the id checked last below.
    for (int i = 1; i <= 20; ++i) {
        RunRecord run;
        run.id = std::to_string(1700000000000 + i);
        run.job_id = id;
        run.job_name = "Nightly";
        run.trigger = "manual";
        run.started_ms = 1700000000000 + i;
        run.finished_ms = run.started_ms + 1;
        run.status = "ok";
        ASSERT_TRUE(write_run_record(data, run));
    }
    // A folder an unknown id would name, to show it is never read.
    fs::create_directories(data / "job-runs" / "ghost");
    write_text(data / "job-runs" / "ghost" / "1.json", "{}");

    auto runs = ask("job_runs", {{"id", id}});
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 8u);
    EXPECT_EQ((*runs)[0]["id"], "1700000000020");
    EXPECT_EQ((*runs)[7]["id"], "1700000000013");
    // An unknown id gets an empty list and not an error, also when it looks like a path. run_job,
    // which would have to act on the job, refuses the same kind of id.
    for (const char* unknown : {"ghost", "..", "", "a\\b"})
        EXPECT_EQ(ask("job_runs", {{"id", unknown}}), Json::array()) << unknown;
    EXPECT_EQ(ask("jobs")->size(), 1u);
    EXPECT_EQ(refusal("run_job", {{"id", "ghost"}}), "no such job");
}

TEST_F(PhoneRequests, TurnsNewestFirstAndARunningTurnHasNoDiff) {
    // Turns 1 and 2 are finished. Turn 3 has null for ended_ms and after, which is what marks it
    // as still running.
    Json turns = Json::array();
    for (int i = 1; i <= 3; ++i)
        turns.push_back({{"id", std::to_string(i)},
                         {"session", "s1"},
                         {"repo", work.string()},
                         {"kind", "turn"},
                         {"label", "prompt " + std::to_string(i)},
                         {"started_ms", i},
                         {"ended_ms", i == 3 ? Json() : Json(i + 1)},
                         {"before", "abc"},
                         {"after", i == 3 ? Json() : Json("def")},
                         {"files", Json::array()},
                         {"lazy", false}});
    write_text(data / "turns" / session_file_name("s1"), turns.dump());

    auto listed = ask("turns", {{"session", "s1"}});
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    // The file holds the turns oldest first; the answer turns them round.
    EXPECT_EQ((*listed)[0]["id"], "3");
    EXPECT_EQ((*listed)[2]["id"], "1");
    // Turn 3 exists but has no later state to compare with, turn 9 does not exist: each has its
    // own message. A session without a file is no error and lists nothing.
    EXPECT_EQ(refusal("turn_diff", {{"session", "s1"}, {"id", "3"}, {"file", "a.txt"}}),
              "the turn is still running");
    EXPECT_EQ(refusal("turn_diff", {{"session", "s1"}, {"id", "9"}, {"file", "a.txt"}}),
              "that turn is no longer recorded");
    EXPECT_EQ(ask("turns", {{"session", "nobody"}}), Json::array());
    // Undoing goes through the desktop's own bodies: their refusals are the answers.
    for (const char* word : {"revert", "restore"})
        EXPECT_EQ(refusal(word, {{"session", "s1"}, {"id", "9"}}), "that turn is no longer recorded") << word;
    EXPECT_EQ(refusal("revert", {{"session", "s1"}, {"id", "3"}}), "the turn is still running");
}

TEST_F(PhoneRequests, UsageDaysAreBounded) {
    desk->usage = std::make_shared<UsageState>();
    desk->usage->path = data / "usage-cache.json";
    desk->usage_worker = UsageRescanWorker::start(desk->usage, page, desk->projects_dir).value();
    // Whole numbers are held between 1 and 31, so 400 gives 31 and 0 gives 1, while 12 passes
    // unchanged. Anything else falls back to 7 days: a text, a fraction, and also -3, which is not
    // raised to 1 as 0 is.
    const std::pair<Json, size_t> cases[] = {{400, 31}, {0, 1}, {"30", 7}, {-3, 7}, {2.5, 7}, {12, 12}};
    for (const auto& [days, reported] : cases) {
        auto usage = ask("usage", {{"days", days}});
        ASSERT_TRUE(usage) << usage.error();
        EXPECT_EQ((*usage)["days"].size(), reported) << days.dump();
    }
    EXPECT_EQ(ask("usage", Json::array({1, 2}))->at("days").size(), 7u) << "arguments that are no object";
}

TEST_F(PhoneRequests, ShortSearchesReadNothing) {
    fs::create_directories(desk->projects_dir / "-x");
    // The file does hold an "a", so a search that ran would have something to find. Without its
    // blanks the query is a single character, and the answer is empty.
    write_text(desk->projects_dir / "-x" / "s.jsonl", "not json but holds a\n");
    EXPECT_EQ(ask("search", {{"query", " a "}}), Json::array());
    EXPECT_EQ(ask("search", Json::object()), Json::array());
    page_answers([](const Json&) { return std::pair{true, Json::object()}; });
    // A document search that is too short still answers with its full object, where the session
    // search gives a bare list.
    EXPECT_EQ(ask("doc_search", {{"query", " a "}}),
              (Json{{"files", Json::array()}, {"searched", 0}, {"truncated", false}}));
}

TEST_F(PhoneRequests, StartIsCheckedThenRelayed) {
    fs::create_directories(work / "app");
    fs::create_directories(git / "outside");
    // The link's own path lies under Work but leads out of it, so comparing the text of the path
    // is not enough: it has to be resolved.
    fs::create_symlink(git / "outside", work / "link");
    page_answers([](const Json& request) -> std::optional<std::pair<bool, Json>> {
        if (request["cmd"] == "start")
            return std::pair{true, Json{{"session", "S"}}};
        return std::pair{false, Json("That session is not open on the computer.")};
    });
    std::string cwd = (work / "app").string();
    Json start = {{"cwd", cwd}, {"mode", "plan"}, {"model", "sonnet"}, {"prompt", "hi"}, {"session", "x"}};
    EXPECT_EQ(ask("start", start), (Json{{"session", "S"}}));
    ASSERT_EQ(page->seen().size(), 1u);
    // The relay passes on a fixed set of fields: "session" is dropped and the missing name is
    // filled in as an empty text. Comparing the dumps also fixes the order of the fields.
    EXPECT_EQ(page->seen()[0].dump(),
              Json::parse(R"({"id":1,"cmd":"start","args":{"cwd":")" + cwd +
                          R"(","name":"","prompt":"hi","mode":"plan","model":"sonnet"}})")
                  .dump());
    EXPECT_EQ(phone_log_lines(), std::vector<std::string>{"phone: a session is started from a phone"});

    // A mode or model is refused even though the folder is good. For the model three things are
    // tried: a leading dash, 41 characters and a blank inside.
    const std::pair<Json, std::string> refused[] = {
        {{{"cwd", cwd}, {"mode", "bypassPermissions"}}, "That mode cannot be chosen from a phone."},
        {{{"cwd", cwd}, {"model", "-x"}}, "That is not a model's name."},
        {{{"cwd", cwd}, {"model", std::string(41, 'a')}}, "That is not a model's name."},
        {{{"cwd", cwd}, {"model", "a b"}}, "That is not a model's name."},
        {{{"cwd", (git / "outside").string()}}, "That is not a folder of your workspaces."},
        {{{"cwd", (work / "link").string()}}, "That is not a folder of your workspaces."},
    };
    for (const auto& [args, error] : refused)
        EXPECT_EQ(refusal("start", args), error) << args.dump();
    EXPECT_EQ(page->seen().size(), 1u);
    EXPECT_EQ(phone_log_lines().size(), 1u) << "refusals write no line";

    // The leading dashes and blanks go first and the cut to 80 comes after. The other way round,
    // "-- " would use up three places and leave 77 letters.
    std::string long_name = "-- " + std::string(100, 'n');
    std::string long_prompt(25000, 'p');
    ASSERT_TRUE(
        ask("start", {{"cwd", cwd}, {"name", "-- \tMy run "}, {"prompt", long_prompt}, {"mode", "default"}}));
    Json relayed = page->seen().back();
    // The second relay has id 2, so the six refusals in between used up no id.
    EXPECT_EQ(relayed["id"], 2);
    // Only the front is stripped of dashes and blanks; the blank at the end stays.
    EXPECT_EQ(relayed["args"]["name"], "My run ");
    EXPECT_EQ(relayed["args"]["prompt"].get<std::string>().size(), 20000u);
    ASSERT_TRUE(ask("start", {{"cwd", cwd}, {"name", long_name}}));
    EXPECT_EQ(page->seen().back()["args"]["name"], std::string(80, 'n'));
}

TEST_F(PhoneRequests, SessionWordsAndThePagesAnswers) {
    // Three kinds of failure beside the one success: null as the result makes the dispatcher put
    // in its own sentence, an empty text is passed on as it is, and so is any other text.
    page_answers([](const Json& request) -> std::optional<std::pair<bool, Json>> {
        const std::string cmd = request["cmd"];
        if (cmd == "rename")
            return std::pair{true, Json{{"name", request["args"]["name"]}}};
        if (cmd == "end")
            return std::pair{false, Json(nullptr)};
        if (cmd == "resume")
            return std::pair{false, Json("")};
        return std::pair{false, Json("That session is not open on the computer.")};
    });
    EXPECT_EQ(ask("rename", {{"session", "abc-1"}, {"name", " x "}}), (Json{{"name", "x"}}));
    EXPECT_EQ(refusal("end", {{"session", "abc-1"}}), "The computer could not do that.");
    EXPECT_EQ(refusal("resume", {{"session", "abc-1"}}), "");
    auto seen = page->seen();
    ASSERT_EQ(seen.size(), 3u);
    // "end" takes the same arguments as "rename", so its name is there but empty; "resume" has
    // just the session.
    EXPECT_EQ(seen[1]["args"].dump(), R"({"session":"abc-1","name":""})");
    EXPECT_EQ(seen[2]["args"].dump(), R"({"session":"abc-1"})");
    // The page refused the last two, yet each has its line: the log tells what was asked of the
    // page, whatever it answered.
    EXPECT_EQ(phone_log_lines(),
              (std::vector<std::string>{"phone: a session is renamed from a phone",
                                        "phone: a session is ended from a phone",
                                        "phone: an earlier session is brought back from a phone"}));
}

TEST_F(PhoneRequests, DocumentsOnlyOfTheDocsPanel) {
    // Two files named a.md, one at the top and one in sub. The one in sub exists on disk, so its
    // refusal below comes from the panel's list and not from a missing file.
    git.script("Notes", "mkdir sub\necho '# A' > a.md\necho '# Sub' > sub/a.md\necho '# Pin' > sub/pin.md");
    std::string notes = (git / "Notes").string();
    // The page says which folders its Docs panel covers, here through one session in Notes. The
    // later requests are judged against that answer.
    page_answers([&](const Json&) {
        return std::pair{true,
                         Json{{"sessions", {{{"id", "s1"}, {"cwd", notes}}}}, {"added", Json::array()}}};
    });
    auto listed = ask("docs");
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);

    auto top = ask("doc", {{"root", notes}, {"path", "a.md"}});
    ASSERT_TRUE(top) << top.error();
    EXPECT_NE((*top)["html"].get<std::string>().find("A"), std::string::npos);
    EXPECT_EQ(refusal("doc", {{"root", notes}, {"path", "sub/a.md"}}),
              "That file is not in the computer's Docs panel.");
    EXPECT_EQ(refusal("doc", {{"root", (git / "elsewhere").string()}, {"path", "a.md"}}),
              "That folder is not in the computer's Docs panel.");
    EXPECT_EQ(refusal("doc_image", {{"root", (git / "elsewhere").string()}, {"path", "a.png"}}),
              "That folder is not in the computer's Docs panel.");

    // An answer of the wrong shape opens no folder at all: a document that was served a moment ago
    // is now refused.
    page_answers([](const Json&) { return std::pair{true, Json("not a scope")}; });
    EXPECT_EQ(refusal("doc", {{"root", notes}, {"path", "a.md"}}),
              "That folder is not in the computer's Docs panel.");
}

TEST_F(PhoneRequests, RelaysNobodyAnswers) {
    // No answer was set, so the relay runs into the 300 ms of the fixture and is then taken off
    // the waiting list.
    EXPECT_EQ(
        refusal("activity", Json::object()),
        "Tallowbrook on the computer is not answering. You can read, but not start or change sessions.");
    EXPECT_EQ(desk->relays->waiting(), 0u);
    // Late, repeated and unknown answers find nobody waiting and change nothing.
    desk->relays->answer(1, true, Json::array());
    desk->relays->answer(77, true, Json::array());

    // Two relays answered in reverse order each get their own answer.
    auto slow = std::make_shared<PhoneRelays>(runtime, page, 20s);
    std::promise<Result<Json>> first, second;
    slow->relay("activity", Json::object(), [&](Result<Json> r) { first.set_value(r); });
    slow->relay("activity", Json::object(), [&](Result<Json> r) { second.set_value(r); });
    EXPECT_EQ(slow->waiting(), 2u);
    slow->answer(2, true, "two");
    slow->answer(1, true, "one");
    EXPECT_EQ(first.get_future().get(), Json("one"));
    EXPECT_EQ(second.get_future().get(), Json("two"));
    EXPECT_EQ(slow->waiting(), 0u);
}

TEST_F(PhoneRequests, ThePageHasItsTimeLimit) {
    desk->relays = std::make_shared<PhoneRelays>(runtime, page, 1s);
    auto started = std::chrono::steady_clock::now();
    auto outcome = ask("activity");
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(outcome);
    // The lower bound shows that the limit is really waited out. The upper one is wide for a slow
    // machine but below the 60 seconds after which ask() gives up by itself.
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 30s);
    // The answer that comes too late is passed over.
    desk->relays->answer(1, true, Json::array());
    EXPECT_EQ(desk->relays->waiting(), 0u);
}

TEST_F(PhoneRequests, PhotosAreStrictBase64) {
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    auto saved = ask("photo", {{"data", png}, {"session", "ignored"}});
    ASSERT_TRUE(saved) << saved.error();
    std::string path = (*saved)["path"];
    EXPECT_EQ(fs::path(path).parent_path(), data / "phone-photos");
    // The 96 characters, two of them padding, carry 96 / 4 * 3 - 2 = 70 bytes, which in whole KB
    // is 0.
    EXPECT_EQ((*saved)["kb"], 0);
    EXPECT_EQ(phone_log_lines(), std::vector<std::string>{"phone: a photo of 0 KB was put on this computer"});

    // Dropping the two "=" leaves a length that is no multiple of four, which a lenient decoder
    // would accept.
    std::string unpadded = png.substr(0, png.size() - 2);
    // With two "=" the low four bits of the last character carry no data and must be zero. "g" is
    // 32, which keeps them zero; "h" is 33 and sets one, so a second spelling of the same bytes is
    // refused.
    std::string loose_bits = png.substr(0, png.size() - 3) + "h==";
    // 8388628 characters stand for 6291471 bytes, 15 more than the 6291456 of 6 MB. Broken base64
    // gets the short message; a value that is no text, or base64 of some other content, gets the
    // one that names the formats.
    const std::pair<Json, std::string> refused[] = {
        {"not base64!", "That is not a photo."},
        {unpadded, "That is not a photo."},
        {loose_bits, "That is not a photo."},
        {"data:image/png;base64," + png, "That is not a photo."},
        {std::string(8388628, 'A'), "The photo is too large (at most 6 MB)."},
        {42, "That is not a photo (JPEG, PNG or WebP)."},
        {"R0lGODlhAQABAAAAACw=", "That is not a photo (JPEG, PNG or WebP)."},
    };
    for (const auto& [data_arg, error] : refused)
        EXPECT_EQ(refusal("photo", {{"data", data_arg}}), error) << data_arg.dump().substr(0, 40);
    Json none = Json::object();
    EXPECT_EQ(refusal("photo", none), "That is not a photo (JPEG, PNG or WebP).");
    EXPECT_EQ(phone_log_lines().size(), 1u);
}

TEST_F(PhoneRequests, PlacesInsideTheWorkspaces) {
    fs::create_directories(work / "app" / "web");
    fs::path elsewhere = git / "elsewhere";
    fs::create_directories(elsewhere);
    // Project folders for places where sessions have run. The one for elsewhere lies outside the
    // workspaces and must not turn up in the answer.
    for (const fs::path& folder : {work / "app" / "web", elsewhere, work / "app"})
        fs::create_directories(desk->projects_dir / claude_project_dir_name(folder.string()));
    // Work is given twice, once with a slash at its end, and gone does not exist: the first must
    // be listed once and the second not at all.
    desk->gateway->set_sessions(Json::array(), {work.string(), (work / "app").string(), work.string() + "/",
                                                (git / "gone").string()});
    auto places = ask("places");
    ASSERT_TRUE(places) << places.error();
    std::string w = work.string();
    // A place belongs to the innermost workspace around it: web is listed under app with the
    // folder "web", not under Work with "app/web". app is both a workspace and a project folder,
    // but appears once.
    EXPECT_EQ(places->dump(), Json::parse(R"([{"path":")" + w +
                                          R"(","ws":"Work","folder":""},)"
                                          R"({"path":")" +
                                          w +
                                          R"(/app","ws":"app","folder":""},)"
                                          R"({"path":")" +
                                          w + R"(/app/web","ws":"app","folder":"web"}])")
                                  .dump());

    // Ninety more make 93 places with the three above; the answer stops at 80.
    for (int i = 0; i < 90; ++i) {
        fs::path folder = work / ("p" + std::to_string(i));
        fs::create_directories(folder);
        fs::create_directories(desk->projects_dir / claude_project_dir_name(folder.string()));
    }
    EXPECT_EQ(ask("places")->size(), 80u);
    // The project folders are still there, but without workspaces none of them is offered.
    desk->gateway->set_sessions(Json::array(), {});
    EXPECT_EQ(ask("places"), Json::array());
}

TEST_F(PhoneRequests, TemplatesWhoseFolderIsInTheWorkspaces) {
    fs::create_directories(work / "app");
    fs::create_directories(git / "outside");
    // Two entries may be offered: "in", and "bare", which lacks everything but an id and a folder.
    // "up" leads back to Work itself and is still left out, because its path contains "..".
    Json templates = Json::array({
        {{"id", "in"},
         {"name", "Fix"},
         {"folder", (work / "app").string()},
         {"summary", "Fixes"},
         {"prompt", true}},
        {{"id", "out"},
         {"name", "Far"},
         {"folder", (git / "outside").string()},
         {"summary", ""},
         {"prompt", false}},
        {{"id", "up"}, {"name", "Up"}, {"folder", (work / "app" / "..").string()}},
        {{"id", "empty"}, {"name", "Nowhere"}, {"folder", ""}},
        {{"id", "bare"}, {"folder", work.string()}},
        "not an entry",
    });
    Json answer = templates;
    // answer is captured by reference, so assigning to it further down changes what the page says
    // from then on.
    page_answers([&](const Json& request) -> std::optional<std::pair<bool, Json>> {
        if (request["cmd"] == "templates")
            return std::pair{true, answer};
        return std::pair{true, Json{{"session", "S"}}};
    });
    auto offered = ask("templates");
    ASSERT_TRUE(offered) << offered.error();
    // The folder is not passed on to the phone, and fields the page left out come as null.
    EXPECT_EQ(offered->dump(), R"([{"id":"in","name":"Fix","summary":"Fixes","prompt":true},)"
                               R"({"id":"bare","name":null,"summary":null,"prompt":null}])");

    EXPECT_EQ(refusal("start", {{"template", "out"}}),
              "That template starts in a folder outside your workspaces.");
    EXPECT_EQ(refusal("start", {{"template", "up"}}),
              "That template starts in a folder outside your workspaces.");
    // Ids are compared exactly, so "IN" is as unknown as "gone". A template that exists but lies
    // outside gets a different message.
    EXPECT_EQ(refusal("start", {{"template", "gone"}}), "That template is not on the computer any more.");
    EXPECT_EQ(refusal("start", {{"template", "IN"}}), "That template is not on the computer any more.");
    EXPECT_TRUE(phone_log_lines().empty());

    size_t relays = page->seen().size();
    EXPECT_EQ(ask("start", {{"template", "in"}, {"prompt", std::string(25000, 'p')}, {"cwd", "/etc"}}),
              (Json{{"session", "S"}}));
    auto seen = page->seen();
    // Starting by template takes two relays: the list is fetched again to check the folder, then
    // the start is sent. The phone's own cwd is not passed on, and the prompt is cut to 20000
    // characters as in a plain start.
    ASSERT_EQ(seen.size(), relays + 2);
    EXPECT_EQ(seen[relays]["cmd"], "templates");
    EXPECT_EQ(seen[relays]["args"], Json::object());
    EXPECT_EQ(seen[relays + 1]["cmd"], "start");
    EXPECT_EQ(seen[relays + 1]["args"].dump(),
              R"({"template":"in","prompt":")" + std::string(20000, 'p') + "\"}");
    EXPECT_EQ(phone_log_lines(),
              std::vector<std::string>{"phone: a session is started from a phone, by a template"});

    // An object in place of the list counts as no templates, so nothing is offered and the known
    // id is gone.
    answer = Json::object();
    EXPECT_EQ(ask("templates"), Json::array());
    EXPECT_EQ(refusal("start", {{"template", "in"}}), "That template is not on the computer any more.");
    answer = templates;
    // The folder is checked against the workspaces of the moment: the template that started a
    // session above is refused once there are none.
    desk->gateway->set_sessions(Json::array(), {});
    EXPECT_EQ(ask("templates"), Json::array());
    EXPECT_EQ(refusal("start", {{"template", "in"}}),
              "That template starts in a folder outside your workspaces.");
}

} // namespace

#include "support/driver.hpp"

// Runs the real command table, where no relay was ever sent. An answer with a well-formed id is
// taken quietly, even without a result, as for id 8.
TEST(PhoneDoneCommand, AnswersNobodyWaitsForAreNull) {
    GitSandbox git;
    DriverProcess driver(git.env());
    driver.ready();
    EXPECT_EQ(driver.ok("phone_done", {{"id", 7}, {"ok", true}, {"result", {{"session", "S"}}}}),
              Json(nullptr));
    EXPECT_EQ(driver.ok("phone_done", {{"id", 8}, {"ok", false}}), Json(nullptr));
    // The id must be a whole number that is not negative; anything else is an argument error that
    // names the field.
    for (const Json& id : {Json(-1), Json(1.5), Json("1"), Json(nullptr)})
        EXPECT_NE(driver.error("phone_done", {{"id", id}, {"ok", true}}).find("`id`"), std::string::npos)
            << id.dump();
    EXPECT_EQ(driver.finish(), 0);
}
