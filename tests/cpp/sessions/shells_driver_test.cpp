// Background shells through the real driver: the output file in windows, and stopping a shell that the
// fake `claude` runs the way Claude Code does, in a session of its own below the console.
#include "core/applog.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Polls every 20 ms and asks once more after the deadline, so a condition that came true during
// the last sleep still counts. The callback runs many times and may store what it fetched, as the
// tests do with their list of shells.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// Processes not ended that run `command` itself or the bash that evaluates it (the fake's own command
// line names it too, and does not count).
int live_processes_running(const std::string& command) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // Only entries named entirely in digits are processes; the rest of /proc is skipped.
        if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read, so a file that cannot be read is
        // skipped and not treated as an error.
        if (!std::getline(stat, line))
            continue;
        // The name in parentheses may itself contain a parenthesis, so the last one is searched
        // for. The state letter stands two characters after it, and Z marks a process that has
        // ended but has not been waited for.
        auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z')
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // The arguments are each ended by a NUL byte: "sleep", NUL, "150", NUL becomes "sleep 150
        // ", and dropping the last blank makes it comparable with the command.
        std::replace(arguments.begin(), arguments.end(), '\0', ' ');
        if (!arguments.empty() && arguments.back() == ' ')
            arguments.pop_back();
        // The sleep must match in full, while the bash is found by the start of its eval text, so
        // "sleep 150 && echo 'done'" counts as well. One running background command therefore adds
        // two.
        if (arguments == command || arguments.find("eval '" + command) != std::string::npos)
            ++count;
    }
    return count;
}

// Builds the two transcript lines that make a background shell known: the tool call with its
// command, and the result that carries the same call id, the task id and, in its text, the output
// path.
std::string shell_lines(const std::string& call, const std::string& task, const std::string& output) {
    Json use = {{"type", "tool_use"},
                {"id", call},
                {"name", "Bash"},
                {"input", {{"command", "make " + task}, {"run_in_background", true}}}};
    Json result = {{"type", "tool_result"},
                   {"tool_use_id", call},
                   {"content", "Command running in background with ID: " + task +
                                   ". Output is being written to: " + output}};
    return json_dump({{"type", "assistant"}, {"message", {{"content", {use}}}}}) + "\n" +
           json_dump({{"type", "user"},
                      {"toolUseResult", {{"backgroundTaskId", task}}},
                      {"message", {{"content", {result}}}}}) +
           "\n";
}

class Shells : public ::testing::Test {
protected:
    // Declared first because data and proj are built from it, and members are initialized in this
    // order. The driver comes last and so is destroyed before the folder it works in.
    TempDir home;
    fs::path data = home / "data";
    fs::path proj = home / "proj";
    std::unique_ptr<DriverProcess> driver;

    void SetUp() override {
        fs::create_directories(home / "bin");
        fs::create_directories(proj);
        // The fake is linked under the name `claude` in a folder that comes first in the driver's
        // PATH, so the driver finds it before any installed one.
        fs::create_symlink(source_dir() / "tests" / "fixtures" / "fake-claude", home / "bin" / "claude");
        driver = std::make_unique<DriverProcess>(
            std::vector<std::string>{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                                     "PATH=" + (home / "bin").string() + ":/usr/bin:/bin", "TERM=dumb"});
        driver->ready();
    }

    // Every test of this fixture thus also checks that the driver exits with code 0 once its stdin
    // is closed.
    void TearDown() override { EXPECT_EQ(driver->finish(), 0); }

    // Uses call() and an ASSERT so that a refused spawn prints the whole answer. The ASSERT leaves
    // only this helper; the test itself goes on.
    void spawn(const std::string& id, const std::string& prompt) {
        Json answer = driver->call("session_spawn", {{"id", id},
                                                     {"cwd", proj.string()},
                                                     {"args", {"--session-id", id, "--", prompt}},
                                                     {"cols", 80},
                                                     {"rows", 24}});
        ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    }

    // Reads the list afresh on each call, which makes it fit for polling. An error answer during a
    // poll is recorded by ok() and fails the test even if a later poll succeeds.
    Json shells_of(const std::string& id) {
        return driver->ok("session_digest", {{"session", id}})["shells"];
    }

    // Compares only the end of each line, so whatever the log puts before the level does not
    // matter.
    bool log_has(const std::string& tail) {
        for (const auto& line : read_log_lines(data / "logs" / "tallowbrook.log"))
            if (line.ends_with(tail))
                return true;
        return false;
    }
};

} // namespace

TEST_F(Shells, TheOutputIsReadInBoundedWindows) {
    std::string session = "log-session";
    fs::path output = home / "tmp" / "tasks" / "t1.output";
    write_text(output, std::string(307200, 'o'));
    // Three cases in one transcript: t1 has a full stop right after its path, which must not be
    // taken as part of the file name; t2 has "Tasks" with a capital, which is not accepted as an
    // output path; t3 names a file that is never written.
    write_text(home / ".claude" / "projects" / "-p" / (session + ".jsonl"),
               shell_lines("c1", "t1", output.string() + ".") +
                   shell_lines("c2", "t2", (home / "tmp" / "Tasks" / "t2.output").string()) +
                   shell_lines("c3", "t3", (home / "tmp" / "tasks" / "t3.output").string()));

    Json tail = driver->ok("shell_log", {{"session", session}, {"task", "t1"}});
    // Without `from` the answer is the last 262144 bytes: 307200 - 262144 = 45056. `cut` is true
    // because earlier output was left out.
    EXPECT_EQ(tail["from"], 45056);
    EXPECT_EQ(base64_decode(tail["data"].get<std::string>()).size(), 262144u);
    EXPECT_EQ(tail["size"], 307200);
    EXPECT_EQ(tail["cut"], true);
    EXPECT_EQ(tail["missing"], false);
    // Asking from exactly the end gives an empty window and no error, which is what a reader that
    // is up to date sees.
    Json end = driver->ok("shell_log", {{"session", session}, {"task", "t1"}, {"from", 307200}});
    EXPECT_EQ(json_dump(end), R"({"data":"","from":307200,"size":307200,"cut":false,"missing":false})");
    // A start beyond the end, 400000 against 307200, falls back to the last window, but `cut`
    // stays false here.
    Json beyond = driver->ok("shell_log", {{"session", session}, {"task", "t1"}, {"from", 400000}});
    EXPECT_EQ(beyond["from"], 45056);
    EXPECT_EQ(beyond["cut"], false);
    EXPECT_EQ(json_dump(driver->ok("shell_log", {{"session", session}, {"task", "t3"}})),
              R"({"data":"","from":0,"size":0,"cut":false,"missing":true})");

    // An underscore or a length of 65 makes the id itself invalid. The id t9 further down is well
    // formed but not in the transcript, and gets a different message.
    EXPECT_EQ(driver->error("shell_log", {{"session", session}, {"task", "abc_1"}}),
              "not a background shell");
    EXPECT_EQ(driver->error("shell_log", {{"session", session}, {"task", std::string(65, 'a')}}),
              "not a background shell");
    EXPECT_EQ(driver->error("shell_log", {{"session", session}, {"task", "t2"}}),
              "Claude did not say where this command writes its output");
    EXPECT_EQ(driver->error("shell_log", {{"session", session}, {"task", "t9"}}),
              "this session has no such background shell");
}

TEST_F(Shells, StopEndsTheCommandsTreeAndClaudeReportsTheEnd) {
    std::string id = "5f2c7a10-shell-stop";
    // A length of its own, so the same test running in another checkout is not counted.
    std::string sleep = "sleep " + std::to_string(100 + ::getpid() % 900);
    spawn(id, "bg " + sleep + " && echo 'done'");
    Json shells;
    // The lambda stores the list it fetched, so the checks below look at the very answer that
    // ended the wait.
    ASSERT_TRUE(wait_until([&] { return (shells = shells_of(id)).size() == 1; }));
    std::string task = shells[0]["id"];
    EXPECT_EQ(shells[0]["command"], sleep + " && echo 'done'");
    EXPECT_EQ(shells[0]["status"], "running");
    EXPECT_TRUE(shells[0]["output"].get<std::string>().ends_with("/tasks/" + task + ".output"));
    ASSERT_TRUE(wait_until([&] { return live_processes_running(sleep) >= 2; })) << "the eval and its sleep";

    // Each task gets its own answer in the order asked, and the bad id does not keep the good one
    // from being stopped.
    Json stopped = driver->ok("shell_stop", {{"session", id}, {"tasks", {task, "bad-id"}}});
    EXPECT_EQ(
        json_dump(stopped),
        R"([{"task":")" + task +
            R"(","ok":true,"message":""},{"task":"bad-id","ok":false,"message":"not a background shell"}])");
    // There is no wait here on purpose: shell_stop has to answer only after the processes are
    // gone.
    EXPECT_EQ(live_processes_running(sleep), 0);
    // The log shows just the first eight characters of the session id.
    EXPECT_TRUE(log_has("INFO  shell stop 5f2c7a10 " + task + ": ended"));
    EXPECT_TRUE(log_has("WARN  shell stop 5f2c7a10 bad-id: not ended"));

    // The status comes from what the fake reports after the command ended, so it can lag behind
    // the stop and has to be polled.
    ASSERT_TRUE(wait_until([&] { return shells_of(id)[0]["status"] == "failed"; }));
    // 143 is 128 + 15, the shell's way of reporting an end by SIGTERM.
    EXPECT_EQ(shells_of(id)[0]["note"], "exit code 143");
    EXPECT_EQ(driver->ok("shell_stop", {{"session", id}, {"tasks", {task}}})[0]["message"],
              "this command is not running any more");
    EXPECT_EQ(driver->ok("shell_stop", {{"session", id}, {"tasks", Json::array()}}), Json::array());
    driver->ok("session_kill", {{"id", id}});
    // The exit must be seen before the next request, or the console might still count as open.
    EXPECT_TRUE(driver->wait_event("pty-exit").has_value());
    EXPECT_EQ(
        driver->error("shell_stop", {{"session", id}, {"tasks", {task}}}),
        "this session's console is not open in Tallowbrook, so its commands cannot be stopped from here");
}

TEST_F(Shells, TheSameCommandRunningTwiceIsLeftToTheConsole) {
    std::string id = "twice-session";
    // A length of its own, so the same test running in another checkout is not counted.
    std::string sleep = "sleep " + std::to_string(1000 + ::getpid() % 900);
    spawn(id, "bg " + sleep);
    ASSERT_TRUE(wait_until([&] { return shells_of(id).size() == 1; }));
    // The carriage return acts as the Enter key in the console, so the same command is started a
    // second time within one session.
    driver->ok("session_write", {{"id", id}, {"data", "bg " + sleep + "\r"}});
    Json shells;
    ASSERT_TRUE(wait_until([&] { return (shells = shells_of(id)).size() == 2; }));
    // The transcript can name the second command before its processes are up.
    ASSERT_TRUE(wait_until([&] { return live_processes_running(sleep) == 4; }))
        << "two evals and their sleeps";
    // With two equal commands the processes cannot be told apart by their command line, so the
    // request is refused and both keep running.
    Json answer = driver->ok("shell_stop", {{"session", id}, {"tasks", {shells[0]["id"]}}});
    EXPECT_EQ(answer[0]["ok"], false);
    EXPECT_EQ(answer[0]["message"],
              "Claude is running this same command more than once; stop it in the console");
    EXPECT_EQ(live_processes_running(sleep), 4) << "nothing was killed";
    driver->ok("session_kill", {{"id", id}});
    EXPECT_TRUE(driver->wait_event("pty-exit").has_value());
    // Ending the console has to take both background commands along; they may outlast the pty-exit
    // event a little, hence the wait.
    EXPECT_TRUE(wait_until([&] { return live_processes_running(sleep) == 0; }));
}
