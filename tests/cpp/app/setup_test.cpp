// Start-up through the real driver: data folder, log, start-up errors.
#include "core/applog.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Starts the driver program under chosen environment variables and checks what start-up reports
// and leaves on disk. Each test makes a TempDir, passes HOME and a data folder setting to a
// DriverProcess, and calls ready() before it looks at the log or other files, because start-up
// writes them. The last test makes the data folder impossible to create and expects the driver to
// go on answering commands.
TEST(Setup, DataFolderIsPrivateAndTheLogStartsWithTheStartLine) {
    TempDir home;
    // Neither "deep" nor "data" exists yet, so start-up has to create the parent as well.
    fs::path data = home / "deep" / "data";
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(), "PATH=/usr/bin:/bin"});
    EXPECT_TRUE(driver.ready()["startup_error"].is_null());
    EXPECT_EQ(mode_of(data), 0700u);
    auto lines = read_log_lines(data / "logs" / "tallowbrook.log");
    // Stops here on an empty log, since lines[0] below would read past the end.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].ends_with(" claude=None minimized=false")) << lines[0];
    EXPECT_NE(lines[0].find("INFO  start Tallowbrook " + project_version() +
                            " exe=" + (build_dir() / "tb-driver").string()),
              std::string::npos);
    EXPECT_EQ(mode_of(data / "logs" / "tallowbrook.log"), 0600u);
    EXPECT_EQ(mode_of(data / "endpoint.json"), 0600u);
    EXPECT_EQ(mode_of(data / "session-hooks.json"), 0600u);
    // The first start switches run at log-on on once and leaves its marker.
    EXPECT_EQ(read_text(data / "autostart-initialised"), "1");
}

TEST(Setup, DataFolderFallsBackToXdgDataHome) {
    TempDir home;
    DriverProcess driver({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "xdg").string()},
                         {"TALLOWBROOK_DATA_DIR"});
    // The answer is not needed, but start-up must be over before the log is looked for.
    driver.ready();
    EXPECT_TRUE(fs::exists(home / "xdg" / "Tallowbrook" / "logs" / "tallowbrook.log"));
}

TEST(Setup, ClaudeOnPathIsNamedInTheStartLine) {
    TempDir home;
    write_text(home / "bin" / "claude", "#!/bin/sh\n");
    ::chmod((home / "bin" / "claude").c_str(), 0755);
    fs::path data = home / "data";
    DriverProcess driver({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                          "PATH=" + (home / "bin").string() + ":/usr/bin:/bin"});
    driver.ready();
    auto lines = read_log_lines(data / "logs" / "tallowbrook.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(" claude=Some(\"" + (home / "bin" / "claude").string() + "\")"),
              std::string::npos);
}

TEST(Setup, UnwritableDataFolderStillComesUpWithItsErrors) {
    TempDir home;
    // A plain file in the parent's place makes mkdir fail with ENOTDIR (20), even for root, whom
    // missing write permission would not stop.
    write_text(home / "blocker", "a file where the data folder's parent should be");
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "blocker" / "data").string()});
    const Json& ready = driver.ready();
    ASSERT_TRUE(ready["startup_error"].is_string());
    fs::path data = home / "blocker" / "data";
    // Three failures are joined with "; " in this order, so one does not hide the next. The log
    // part names the logs folder, the hook server part the data folder itself.
    EXPECT_EQ(ready["startup_error"],
              "log file: folder " + (data / "logs").string() +
                  ": Not a directory (os error 20); session hooks: Not a directory (os error 20); "
                  "hook server: mkdir " +
                  data.string() + ": Not a directory (os error 20)");
    EXPECT_TRUE(driver.ok("app_info")["hook_port"].is_null());
    EXPECT_EQ(driver.ok("ui_log", {{"level", "info"}, {"msg", "still answers"}}), Json(nullptr));
}

} // namespace
