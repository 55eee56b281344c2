// Consoles through the real driver with the fake `claude` first on PATH: start, input, output, exit, kill.
#include "core/applog.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "sessions/console_flow.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Polls every 20 ms on a clock that does not jump when the system time is set. The last call after
// the deadline catches a condition that became true during the final sleep.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// What the fake prints for "print N".
std::string letters(size_t count) {
    // The alphabet repeats, so a lost or misplaced piece of a long output breaks the match.
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(static_cast<char>('a' + i % 26));
    return out;
}

// Processes not ended (zombies excluded) whose command line holds `needle`.
int live_processes_running(const std::string& needle) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only the entries of `/proc` whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then skipped.
        if (!std::getline(stat, line))
            continue;
        // The line reads `12 (sleep) S ...`: the state stands two characters after the bracket.
        // The search starts from the right because the program's name may itself hold a bracket.
        auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z')
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // The kernel separates the arguments with NUL characters; as spaces, they let a needle
        // such as `sleep 1017` match across two arguments.
        std::replace(arguments.begin(), arguments.end(), '\0', ' ');
        if (arguments.find(needle) != std::string::npos)
            ++count;
    }
    return count;
}

// Each test gets its own home folder, driver process and record file. The fake `claude` appends to
// the record what it sees, and the tests compare that with the driver's events and log.
class Consoles : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are built from it, and members are destroyed in
    // reverse order, so the driver goes before its folder is removed.
    TempDir home;
    fs::path data = home / "data";
    fs::path proj = home / "proj";
    fs::path record = home / "record.jsonl";
    std::unique_ptr<DriverProcess> driver;

    void SetUp() override {
        fs::create_directories(home / "bin");
        fs::create_directories(proj);
        // The link has to exist under the name `claude`, in the folder that comes first on the
        // driver's PATH.
        fs::create_symlink(source_dir() / "tests" / "fixtures" / "fake-claude", home / "bin" / "claude");
        // The Claude variables and the poor `TERM` are planted here on purpose, so that a test can
        // show what the driver keeps from a console's environment and what it replaces.
        driver = std::make_unique<DriverProcess>(std::vector<std::string>{
            "HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
            "PATH=" + (home / "bin").string() + ":/usr/bin:/bin", "FAKE_CLAUDE_RECORD=" + record.string(),
            "CLAUDECODE=1", "CLAUDE_CODE_ENTRYPOINT=cli", "CLAUDE_CODE_SESSION_ID=abc", "CLAUDE_PID=77",
            "claude_pid=kept", "TERM=dumb"});
        driver->ready();
    }

    // Runs after each test, so a driver that crashed or cannot end normally fails the test even
    // when its own checks passed.
    void TearDown() override { EXPECT_EQ(driver->finish(), 0); }

    // Returns the whole answer, with `ok` and either `result` or `error`, so that a caller can
    // also look at a refusal. An empty `cwd` means the project folder.
    Json spawn(const std::string& id, const std::vector<std::string>& args, int cols = 80, int rows = 24,
               const fs::path& cwd = {}) {
        return driver->call("session_spawn", {{"id", id},
                                              {"cwd", (cwd.empty() ? proj : cwd).string()},
                                              {"args", args},
                                              {"cols", cols},
                                              {"rows", rows}});
    }

    // Reads the file afresh on each call, which makes it fit for polling. A file that is not there
    // yet gives an empty list, and a line that does not parse, such as a half-written one, is
    // skipped.
    std::vector<Json> records(const std::string& kind) {
        std::vector<Json> found;
        std::ifstream in(record);
        std::string line;
        while (std::getline(in, line))
            if (auto parsed = json_parse(line); parsed && parsed->value("event", "") == kind)
                found.push_back(*parsed);
        return found;
    }

    // Each event is a complete base64 text of its own, so they are decoded one by one and the
    // bytes joined. A marker split over two events is still found this way.
    std::string output_of(const std::string& id) {
        std::string bytes;
        for (const auto& event : driver->events("pty-output"))
            if (event["id"] == id)
                bytes += base64_decode(event["data"].get<std::string>());
        return bytes;
    }

    std::vector<std::string> log_lines() { return read_log_lines(data / "logs" / "tallowbrook.log"); }

    // Compares only the end of a line, so callers need not know what stands before the level.
    bool log_has(const std::string& tail) {
        for (const auto& line : log_lines())
            if (line.ends_with(tail))
                return true;
        return false;
    }
};

// Asks for a terminal of 0 x 0: the child must see the minimum of 10 x 2, while the log shows the
// size as it was asked for.
TEST_F(Consoles, SpawnGivesTheChildItsArgumentsTerminalAndEnvironment) {
    std::string id = "0123456789abcdef-tab";
    Json answer = spawn(id, {"--name", "N", "--", "hi"}, 0, 0);
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_TRUE(answer["result"].is_null());
    // The answer to the spawn does not mean that the child has written its record yet.
    ASSERT_TRUE(wait_until([&] { return !records("start").empty(); }));
    Json start = records("start")[0];

    fs::path hooks_file = data / "session-hooks.json";
    ASSERT_TRUE(fs::exists(hooks_file));
    // The driver adds its hooks file as a settings pair in front of `--`; the other arguments stay
    // as given.
    std::vector<std::string> expected = {"--name", "N", "--settings", hooks_file.string(), "--", "hi"};
    std::string logged = R"(["--name <not logged>", "--settings", )" + debug_quoted(hooks_file.string()) +
                         R"(, "-- <prompt>"])";
    EXPECT_EQ(start["argv"].get<std::vector<std::string>>(), expected);
    EXPECT_EQ(start["cols"], 10);
    EXPECT_EQ(start["rows"], 2);
    EXPECT_EQ(start["tty"], true);
    EXPECT_EQ(start["pgid"], start["pid"]) << "the child leads its own group";
    EXPECT_EQ(start["sid"], start["pid"]) << "and its own session";
    EXPECT_EQ(start["cwd"], proj.string());

    const Json& env = start["env"];
    EXPECT_EQ(env.value("TALLOWBROOK_TAB", ""), id);
    EXPECT_EQ(env.value("TERM", ""), "xterm-256color");
    EXPECT_EQ(env.value("COLORTERM", ""), "truecolor");
    EXPECT_EQ(env.value("claude_pid", ""), "kept") << "names are compared exactly";
    // These were all set in the driver's own environment by the fixture, so finding one here means
    // it was passed on.
    for (const char* name : {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_SESSION_ID", "CLAUDE_PID"})
        EXPECT_FALSE(env.contains(name)) << name;

    // The log shortens the id to its first eight characters, here `01234567`.
    EXPECT_TRUE(log_has("INFO  spawn 01234567 cwd=" + proj.string() + " args=" + logged + " size=0x0"));

    // Resizing reaches the child; below the minimum the terminal stays at 10 x 2.
    EXPECT_TRUE(driver->ok("session_resize", {{"id", id}, {"cols", 120}, {"rows", 40}}).is_null());
    ASSERT_TRUE(wait_until([&] { return !records("size").empty(); }));
    EXPECT_EQ(records("size").back()["cols"], 120);
    EXPECT_EQ(records("size").back()["rows"], 40);
    EXPECT_TRUE(driver->ok("session_resize", {{"id", id}, {"cols", 5}, {"rows", 1}}).is_null());
    // Earlier records stay in the file, so waiting for any record would succeed at once with the
    // 120 x 40 one; the second must be awaited.
    ASSERT_TRUE(wait_until([&] { return records("size").size() >= 2; }));
    EXPECT_EQ(records("size").back()["cols"], 10);
    EXPECT_EQ(records("size").back()["rows"], 2);

    EXPECT_TRUE(driver->ok("session_kill", {{"id", id}}).is_null());
    EXPECT_TRUE(driver->wait_event("pty-exit").has_value());
}

// Covers one console from typed text to its own exit, including what the commands answer once it
// has ended.
TEST_F(Consoles, InputReachesTheChildAndAllOutputComesBeforeTheExit) {
    std::string id = "io-tab";
    ASSERT_TRUE(spawn(id, {})["ok"].get<bool>());
    // Types only once the fake has printed its greeting and is known to be running.
    ASSERT_TRUE(wait_until([&] { return output_of(id).find("fake claude") != std::string::npos; }));

    // The carriage return is what the Enter key sends. The accented letters take two bytes each,
    // so damage to the encoding would show.
    std::string typed = "echo h\xc3\xa9llo w\xc3\xb6rld\r";
    EXPECT_TRUE(driver->ok("session_write", {{"id", id}, {"data", typed}}).is_null());
    // An empty write is accepted and must add nothing: the bytes compared below are those of
    // `typed` alone.
    EXPECT_TRUE(driver->ok("session_write", {{"id", id}, {"data", ""}}).is_null());
    ASSERT_TRUE(
        wait_until([&] { return output_of(id).find("h\xc3\xa9llo w\xc3\xb6rld\r\n") != std::string::npos; }));
    // The child may have received the text in several reads, so their bytes are joined before
    // comparing.
    std::string stdin_bytes;
    for (const auto& read : records("stdin"))
        stdin_bytes += base64_decode(read["data"].get<std::string>());
    EXPECT_EQ(stdin_bytes, typed);

    // A burst, then the end: every byte arrives, in batches of at most 256 KiB and one read, before
    // "pty-exit".
    EXPECT_TRUE(driver->ok("session_write", {{"id", id}, {"data", "print 400000\rexit 3\r"}}).is_null());
    auto exit = driver->wait_event("pty-exit", 20s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(json_dump(*exit), R"({"id":"io-tab","code":3})");
    // There is no further wait here: once the exit has been seen, the whole burst must already
    // have come.
    EXPECT_NE(output_of(id).find(letters(400000)), std::string::npos);
    size_t longest = 0;
    for (const auto& event : driver->events("pty-output"))
        longest = std::max(longest, base64_decode(event["data"].get<std::string>()).size());
    // A batch just below the limit may still take one more read of up to 16384 bytes, hence the
    // sum: 262144 + 16384 = 278528.
    EXPECT_LE(longest, ConsoleBatch::full + 16384);

    EXPECT_TRUE(log_has("INFO  exit  io-tab code=Some(3)"));
    EXPECT_EQ(driver->ok("sessions_running"), Json::array());
    // Writing to or resizing an ended console is an error, but killing it again is not, so a late
    // kill does no harm.
    EXPECT_EQ(driver->error("session_write", {{"id", id}, {"data", "x"}}), "no session io-tab");
    EXPECT_EQ(driver->error("session_resize", {{"id", id}, {"cols", 80}, {"rows", 24}}), "no session io-tab");
    EXPECT_TRUE(driver->ok("session_kill", {{"id", id}}).is_null());
}

// Claude Code runs a background command in a session of its own, and a command may leave an orphan
// in yet another session: the kill reaches both through the console's process tree.
TEST_F(Consoles, KillEndsTheWholeTreeAndTheIdCanStartAgain) {
    // `line` is the prompt that makes the fake start a process, and `needle` finds that process.
    // The two sleep times differ, so one case cannot match the other's process.
    struct Case {
        const char* line;
        const char* needle;
    } cases[] = {
        {"bg sleep 1017", "sleep 1017"},
        {"bash setsid sleep 1018 >/dev/null 2>&1 &", "sleep 1018"},
    };
    for (const Case& c : cases) {
        // Gives each case an id without spaces, such as `kill-sleep-1017`.
        std::string id = std::string("kill-") + c.needle;
        std::replace(id.begin(), id.end(), ' ', '-');
        ASSERT_TRUE(spawn(id, {"--", c.line})["ok"].get<bool>());
        ASSERT_TRUE(
            wait_until([&] { return output_of(id).find("Done: the command ran.") != std::string::npos; }));
        // Makes sure there is something to kill; otherwise the count of zero below would prove
        // nothing.
        ASSERT_TRUE(wait_until([&] { return live_processes_running(c.needle) >= 1; })) << c.line;
        EXPECT_EQ(driver->ok("sessions_running"), Json::array({id}));

        EXPECT_TRUE(driver->ok("session_kill", {{"id", id}}).is_null());
        auto exit = driver->wait_event("pty-exit");
        ASSERT_TRUE(exit.has_value());
        // A killed console reports code 1, not the number of a signal.
        EXPECT_EQ(json_dump(*exit), R"({"id":")" + id + R"(","code":1})");
        // The prompt is part of the fake's own command line, so zero means that the fake is gone
        // as well as the process it started. It is polled because processes may take a moment to
        // vanish.
        EXPECT_TRUE(wait_until([&] { return live_processes_running(c.needle) == 0; })) << c.line;
        EXPECT_TRUE(log_has("INFO  exit  " + id.substr(0, 8) + " code=Some(1)"));
    }

    // An id is refused while its console runs. The test therefore waits for the exit before it
    // starts the same id again.
    std::string id = "kill-tab";
    ASSERT_TRUE(spawn(id, {})["ok"].get<bool>());
    EXPECT_EQ(driver->error(
                  "session_spawn",
                  {{"id", id}, {"cwd", proj.string()}, {"args", Json::array()}, {"cols", 80}, {"rows", 24}}),
              "session kill-tab is already running");
    EXPECT_TRUE(log_has("WARN  spawn kill-tab failed: session kill-tab is already running"));
    EXPECT_TRUE(driver->ok("session_kill", {{"id", id}}).is_null());
    EXPECT_TRUE(driver->wait_event("pty-exit").has_value());
    ASSERT_TRUE(spawn(id, {})["ok"].get<bool>());
    EXPECT_TRUE(driver->ok("session_kill", {{"id", id}}).is_null());
    EXPECT_TRUE(driver->wait_event("pty-exit").has_value());
}

// The prompt `hang` makes the fake stop reading, so input piles up in the driver.
TEST_F(Consoles, InputToAChildThatDoesNotReadIsQueuedNotBlockingUpToItsCap) {
    std::string id = "full-tab";
    ASSERT_TRUE(spawn(id, {"--", "hang"})["ok"].get<bool>());
    ASSERT_TRUE(wait_until([&] { return !records("start").empty(); }));
    // Far more than a terminal buffers: every call still answers at once.
    std::string block(256 * 1024, 'k');
    // Four blocks of 256 KiB make 1 MiB, well under the cap of 4 MiB. The timeout of 5 s turns a
    // call that blocks into a failure.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(driver->call("session_write", {{"id", id}, {"data", block}}, 5s)["ok"].get<bool>());
    // Past the queue's cap the write is refused whole; what was queued stays.
    EXPECT_EQ(driver->error("session_write", {{"id", id}, {"data", std::string(5 << 20, 'k')}}),
              "write: the program does not read its input: more than 4 MiB would be waiting");
    // A refused write must not spoil the queue: a block that fits is still accepted, other
    // commands still answer, and the kill works with input waiting.
    EXPECT_TRUE(driver->ok("session_write", {{"id", id}, {"data", block}}).is_null());
    EXPECT_TRUE(driver->ok("sessions_running").is_array());
    EXPECT_TRUE(driver->ok("session_kill", {{"id", id}}).is_null());
    auto exit = driver->wait_event("pty-exit");
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ((*exit)["code"], 1);
}

// The child ends at once but leaves a process that keeps the terminal open. Waiting for the end of
// the terminal's output would delay the exit by up to a minute, so the exit has to follow the
// child itself.
TEST_F(Consoles, AGrandchildHoldingTheTerminalDoesNotHoldTheExit) {
    // Taken before the spawn, so the limit below covers the start as well.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(spawn("gc-tab", {"--", "grandchild 60"})["ok"].get<bool>());
    auto exit = driver->wait_event("pty-exit", 10s);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(json_dump(*exit), R"({"id":"gc-tab","code":0})");
    // Far below the 60 seconds the grandchild was asked to stay, so its end cannot be what brought
    // the exit.
    EXPECT_LT(waited, 4s);
    auto grandchildren = records("grandchild");
    ASSERT_EQ(grandchildren.size(), 1u);
    pid_t grandchild = grandchildren[0]["pid"].get<pid_t>();
    // Signal 0 sends nothing and only asks whether the process exists. The exit must not have
    // ended it, so the test has to do so itself.
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild still runs";
    ::kill(grandchild, SIGKILL);
}

TEST_F(Consoles, AHookFiredInsideAConsoleReachesThePagesWithItsTab) {
    // The hooks file is there as soon as the driver is ready, before any console starts.
    ASSERT_TRUE(fs::exists(data / "session-hooks.json"));
    std::string id = "hook-tab-0123";
    ASSERT_TRUE(spawn(id, {"--", "write hello.txt"})["ok"].get<bool>());
    std::vector<std::string> seen;
    // Ends at `Stop`, or when no event comes for 15 seconds; in that case the list is too short
    // and the comparison below fails.
    while (auto event = driver->wait_event("hook-event", 15s)) {
        EXPECT_EQ((*event)["tb_tab"], id);
        seen.push_back((*event).value("hook_event_name", ""));
        if (seen.back() == "Stop")
            break;
    }
    // One prompt that writes a file must give these five events, in this order and without
    // repeats.
    EXPECT_EQ(seen, (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse",
                                              "Stop"}));
    EXPECT_EQ(read_text(proj / "hello.txt"), "hello from the mock\n");
    EXPECT_TRUE(driver->ok("session_kill", {{"id", id}}).is_null());
    EXPECT_TRUE(driver->wait_event("pty-exit").has_value());
}

TEST_F(Consoles, WithTheHooksInTheUserSettingsNoSettingsFileIsPassed) {
    // Has to come before the spawn, whose arguments depend on it.
    EXPECT_EQ(driver->ok("global_hooks_set", {{"enable", true}}), true);
    std::string id = "global-tab";
    ASSERT_TRUE(spawn(id, {"--model", "m", "--", "hi"})["ok"].get<bool>());
    ASSERT_TRUE(wait_until([&] { return !records("start").empty(); }));
    // No settings pair is added here, unlike in the first test; passing the hooks file as well
    // would name the same hooks twice.
    EXPECT_EQ(records("start")[0]["argv"].get<std::vector<std::string>>(),
              (std::vector<std::string>{"--model", "m", "--", "hi"}));
    // The user's hooks carry the tab all the same.
    auto event = driver->wait_event("hook-event", 15s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ((*event)["tb_tab"], id);
    EXPECT_TRUE(driver->ok("session_kill", {{"id", id}}).is_null());
    EXPECT_TRUE(driver->wait_event("pty-exit").has_value());
}

// The folder is never created. The refusal must reach both the caller and the log, and the list of
// running consoles must stay empty.
TEST_F(Consoles, FailedStartsSayWhyAndLeaveNothingRunning) {
    fs::path missing = home / "nowhere";
    EXPECT_EQ(
        driver->error(
            "session_spawn",
            {{"id", "abc"}, {"cwd", missing.string()}, {"args", Json::array()}, {"cols", 80}, {"rows", 24}}),
        "folder does not exist: " + missing.string());
    EXPECT_TRUE(log_has("WARN  spawn abc failed: folder does not exist: " + missing.string()));
    EXPECT_EQ(driver->ok("sessions_running"), Json::array());
    EXPECT_EQ(driver->error("voice_typing"), "voice typing is not available on this system");
}

// Does not use the fixture, which would put the fake on PATH. Here PATH names a folder that does
// not exist, and the empty home has no `.local/bin/claude` either.
TEST(ConsolesWithoutClaude, SpawnFailsBeforeLoggingAnything) {
    TempDir home;
    fs::path data = home / "data";
    DriverProcess driver({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                          "PATH=" + (home / "empty").string()});
    driver.ready();
    // Counted after the driver is ready, so that lines written while starting do not disturb the
    // comparison.
    size_t lines_before = read_log_lines(data / "logs" / "tallowbrook.log").size();
    EXPECT_EQ(
        driver.error(
            "session_spawn",
            {{"id", "x"}, {"cwd", home.path().string()}, {"args", Json::array()}, {"cols", 1}, {"rows", 1}}),
        "claude CLI not found on PATH (expected ~/.local/bin/claude)");
    EXPECT_EQ(read_log_lines(data / "logs" / "tallowbrook.log").size(), lines_before);
    EXPECT_EQ(driver.finish(), 0);
}

} // namespace

namespace {

TEST_F(Consoles, ANulInAnArgumentOrIdStartsNothing) {
    // The length is needed: without it the text would end at the NUL. It is 5 + 1 + 6 = 12, and
    // the id below has 2 + 1 + 2 = 5.
    std::string nul_arg("first\0second", 12);
    Json by_arg = spawn("tab-nul", {"--", nul_arg});
    EXPECT_FALSE(by_arg["ok"].get<bool>());
    EXPECT_EQ(by_arg["error"],
              "invalid args `args` for command `session_spawn`: invalid value: a text holding a "
              "NUL character, expected a text without one");
    Json by_id = spawn(std::string("ab\0cd", 5), {});
    EXPECT_FALSE(by_id["ok"].get<bool>());
    // Only the name of the argument is looked for, to show that the id was what the driver
    // refused.
    EXPECT_NE(by_id["error"].get<std::string>().find("`id`"), std::string::npos);
    EXPECT_EQ(driver->ok("sessions_running"), Json::array());
    // The fake records each start, so an empty list shows that no child ran, not just that none is
    // left.
    EXPECT_TRUE(records("start").empty());
}

// The report shows ids shortened to eight characters, as the log does: `diag0123456789-tab`
// appears as `diag0123`.
TEST_F(Consoles, DiagnosticsListsTheRunningConsoles) {
    std::string id = "diag0123456789-tab";
    ASSERT_TRUE(spawn(id, {})["ok"].get<bool>());
    ASSERT_TRUE(wait_until([&] { return !records("start").empty(); }));
    std::string report = driver->ok("diagnostics").get<std::string>();
    EXPECT_NE(report.find("running consoles: [\"diag0123\"]"), std::string::npos) << report;
    driver->ok("session_kill", {{"id", id}});
}

} // namespace
