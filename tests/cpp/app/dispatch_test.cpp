// The command road through the real driver: set-up, dispatch, inline commands and their log lines.
#include "core/applog.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Runs the program in a child process and judges it by what it leaves outside: command replies,
// log lines, JSON files and exit codes. The Dispatch fixture gives each test its own temporary
// home and a driver started on it, so no state passes between tests. The log helpers read the file
// afresh on each call, so a test can compare it before and after a command. The HookMode tests go
// round the driver and spawn processes directly.
std::vector<std::string> log_lines(const fs::path& data) {
    return read_log_lines(data / "logs" / "tallowbrook.log");
}

// The emptiness check comes first because back() on an empty vector is undefined.
bool last_line_ends_with(const fs::path& data, const std::string& tail) {
    auto lines = log_lines(data);
    return !lines.empty() && lines.back().ends_with(tail);
}

class Dispatch : public ::testing::Test {
protected:
    // Declaration order matters: data is built from home, and the driver's environment from both.
    // Destruction runs in reverse, so the driver goes before the folder it works in.
    TempDir home;
    fs::path data = home / "data";
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()}};
};

TEST_F(Dispatch, UiLogWritesOneUpperCasedLine) {
    EXPECT_TRUE(driver.ready()["startup_error"].is_null());
    EXPECT_TRUE(driver.ok("ui_log", {{"level", "warn"}, {"msg", "a\nb"}}).is_null());
    // The line break inside the message must become " | "; otherwise the last line would hold only
    // "b".
    EXPECT_TRUE(last_line_ends_with(data, " WARN  ui    a | b"));
    // A call refused for a missing key must add no log line, so the count is taken just before it.
    size_t before = log_lines(data).size();
    EXPECT_EQ(driver.error("ui_log", {{"level", "info"}}),
              "invalid args `msg` for command `ui_log`: command ui_log missing required key msg");
    EXPECT_EQ(log_lines(data).size(), before);
}

TEST_F(Dispatch, UnknownNamesAreNotFound) {
    // "UI_LOG" differs from a real command only in case, so names must match exactly. The empty
    // name gives two spaces in a row in the expected text.
    for (std::string name : {"Toast", "abcd", "", "abcdefghijklmnopqrst", "UI_LOG"})
        EXPECT_EQ(driver.error(name), "Command " + name + " not found");
}

TEST_F(Dispatch, HistorySetConfigClampsWhatItStoresAndLogsWhatItGot) {
    struct Case {
        uint32_t sent;
        uint32_t stored;
    } cases[] = {{1000, 365}, {0, 1}, {7, 7}};
    // The file holds the clamped value while the log holds the one sent: 1000 is logged as 1000
    // but stored as 365, and 0 is stored as 1.
    for (const auto& c : cases) {
        EXPECT_TRUE(driver.ok("history_set_config", {{"enabled", true}, {"keepDays", c.sent}}).is_null());
        EXPECT_TRUE(
            last_line_ends_with(data, "INFO  hist  config enabled=true keep_days=" + std::to_string(c.sent)));
        EXPECT_EQ(read_text(data / "history" / "config.json"),
                  R"({"enabled":true,"keep_days":)" + std::to_string(c.stored) + "}");
    }
    // The last good case left enabled=true and 7 days. The bad calls send enabled=false, so even a
    // partial write would show in the final comparison.
    std::string stored = read_text(data / "history" / "config.json");
    for (Json bad : {Json(-1), Json("30")})
        EXPECT_EQ(driver.error("history_set_config", {{"enabled", false}, {"keepDays", bad}})
                      .rfind("invalid args `keepDays` for command `history_set_config`: ", 0),
                  0u);
    EXPECT_EQ(read_text(data / "history" / "config.json"), stored);
}

// The stores are written off the window's thread: a quit called after them waits for them.
TEST_F(Dispatch, AQuitKeepsTheSavesCalledBeforeIt) {
    for (int i = 0; i < 20; ++i)
        driver.post("store_save", {{"value", {{"n", i}}}});
    driver.post("quit_app");
    // The file is read only after the process has ended. The value 19 shows that the last of the
    // twenty saves won, so their order was kept too.
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(json_parse(read_text(data / "state.json")).value(), (Json{{"n", 19}}));
}

TEST_F(Dispatch, StartLineFirstAndEndOfInputQuitsWithZero) {
    driver.ready();
    auto lines = log_lines(data);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(" INFO  start Tallowbrook " + project_version() + " exe="), std::string::npos);
    EXPECT_NE(lines[0].find(" minimized=false"), std::string::npos);
    EXPECT_EQ(driver.finish(), 0);
}

TEST(HookMode, ExitsZeroWithoutApplicationOrDataFolder) {
    TempDir home;
    for (std::vector<std::string> argv : {std::vector<std::string>{"--hook"}}) {
        SpawnOptions options;
        options.argv = {(build_dir() / "tallowbrook").string()};
        options.argv.insert(options.argv.end(), argv.begin(), argv.end());
        auto env = current_environment();
        env_set(env, "HOME", home.path().string());
        // If hook mode created its data folder, it would appear at this path, which the last check
        // expects to be absent.
        env_set(env, "TALLOWBROOK_DATA_DIR", (home / "never-made").string());
        options.env = env;
        auto child = spawn_process(options);
        ASSERT_TRUE(child);
        EXPECT_EQ(wait_process(child->pid).code, 0);
    }
    EXPECT_FALSE(fs::exists(home / "never-made"));
}

TEST(HookMode, ExecutableLinksNoWindowLibrary) {
    SpawnOptions options;
    options.argv = {"/usr/bin/ldd", (build_dir() / "tallowbrook").string()};
    options.capture_stdout = true;
    auto child = spawn_process(options);
    ASSERT_TRUE(child);
    std::string out;
    char buffer[4096];
    // The pipe is drained before the wait: a child blocked on a full pipe would never exit.
    for (ssize_t got; (got = ::read(child->out.get(), buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    wait_process(child->pid);
    // Finding libc proves that ldd printed a listing; on empty output the two checks below would
    // pass without showing anything.
    EXPECT_NE(out.find("libc.so"), std::string::npos);
    EXPECT_EQ(out.find("gtk"), std::string::npos) << out;
    EXPECT_EQ(out.find("webkit"), std::string::npos) << out;
}

} // namespace
