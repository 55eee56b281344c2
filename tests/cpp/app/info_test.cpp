// app_info and diagnostics: the facts, their order, and the log tail of the report.
#include "app/info.hpp"
#include "core/applog.hpp"
#include "core/text.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Checks what the program reports about itself, first through a driver on a fresh home, then by
// calling diagnostics_report and last_log_lines directly with prepared input. The direct log test
// must open the log before asking for its tail, because last_log_lines takes no path, and must
// close it at the end. Another test walks the source tree for stray copies of the version string.
TEST(AppInfo, KeysInOrderWithLinuxFacts) {
    TempDir home;
    fs::path data = home / "data";
    // The short PATH and the empty home keep a claude installed elsewhere on the machine from
    // being found, which the null and NOT FOUND checks below rely on.
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(), "PATH=/usr/bin:/bin"});
    Json info = driver.ok("app_info");
    std::vector<std::string> keys;
    for (const auto& [key, value] : info.items())
        keys.push_back(key);
    // Comparing vectors checks order as well as presence, so the reply must keep insertion order;
    // sorted keys would put autostart_managed first.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"version", "data_dir", "exe", "claude", "hook_port", "global_hooks",
                                        "user_settings", "startup_error", "autostart_managed", "log_file",
                                        "os", "home", "update_first_check_ms"}));
    EXPECT_EQ(info["version"], project_version());
    EXPECT_EQ(info["home"], home.path().string());
    EXPECT_EQ(info["os"], "linux");
    EXPECT_EQ(info["data_dir"], data.string());
    EXPECT_TRUE(info["claude"].is_null());
    EXPECT_TRUE(info["update_first_check_ms"].is_null()) << "the page keeps its own delay";
    EXPECT_EQ(info["log_file"], (data / "logs" / "tallowbrook.log").string());

    std::string report = driver.ok("diagnostics").get<std::string>();
    auto lines = split(report, '\n');
    // The checks below index up to lines[13], so at least 14 lines must exist; the assertion stops
    // the test before an out-of-range read.
    ASSERT_GT(lines.size(), 13u);
    EXPECT_EQ(lines[0], "Tallowbrook " + project_version() + " (release)");
    EXPECT_EQ(lines[2], "system: linux");
    EXPECT_EQ(lines[3], "claude: NOT FOUND");
    EXPECT_EQ(lines[9], "phone access: off");
    EXPECT_EQ(lines[10], "running consoles: []");
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "---- last 200 log lines ----");
    // The log is new and still short, so its tail begins with the very first line, the one written
    // at start.
    EXPECT_NE(lines[13].find("start Tallowbrook " + project_version() + " exe="), std::string::npos);
}

// The version is set in CMakeLists.txt alone; the program and the pages take it from there.
TEST(Version, WrittenOnceInTheSourceTree) {
    std::string version = project_version();
    ASSERT_FALSE(version.empty());
    std::string cmake = read_text(source_dir() / "CMakeLists.txt");
    // The second search begins one character past the first hit, so npos means that the version
    // does not occur again.
    EXPECT_EQ(cmake.find(version, cmake.find(version) + 1), std::string::npos);
    std::vector<std::string> copies;
    for (const char* folder : {"src", "web"}) {
        fs::path root = source_dir() / folder;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->path().filename() == "node_modules") {
                // This only stops the descent into the folder; the loop's own increment still
                // moves on. Without it, installed packages that happen to carry the same version
                // number would count as copies.
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && read_text(it->path()).find(version) != std::string::npos)
                copies.push_back(fs::relative(it->path(), source_dir()).string());
        }
    }
    EXPECT_TRUE(copies.empty()) << join(copies, ", ");
}

TEST(Diagnostics, ConsolesAreListedByTheirFirstEightCharacters) {
    InfoFacts facts;
    // One id is longer than eight characters and one is shorter: the first is cut to "01234567",
    // the second stays whole.
    facts.running_consoles = {"0123456789abcdef", "short"};
    facts.hook_port = 4242;
    std::string report = diagnostics_report(facts, {});
    EXPECT_NE(report.find("\nrunning consoles: [\"01234567\", \"short\"]\n"), std::string::npos);
    EXPECT_NE(report.find("\nhook endpoint: 127.0.0.1:4242\n"), std::string::npos);
    // With no log lines the report ends at the heading itself, without a line break after it.
    EXPECT_TRUE(report.ends_with("\n\n---- last 200 log lines ----"));
}

TEST(Diagnostics, LogTailReachesIntoTheRotatedFileOnlyWhenNeeded) {
    TempDir dir;
    fs::path log = dir / "logs" / "tallowbrook.log";
    auto numbered = [](const std::string& tag, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += tag + std::to_string(i) + "\n";
        return text;
    };
    write_text(dir / "logs" / "tallowbrook.log.1", numbered("old", 500));
    write_text(log, numbered("new", 50));
    ASSERT_TRUE(applog_open(log));
    auto lines = last_log_lines();
    ASSERT_EQ(lines.size(), 200u);
    // The current file gives 50 lines, so 150 come from the end of the rotated one: 500 - 150 =
    // 350. Thus old350 to old499 fill indexes 0 to 149, and new0 follows at 150.
    EXPECT_EQ(lines.front(), "old350");
    EXPECT_EQ(lines[149], "old499");
    EXPECT_EQ(lines.back(), "new49");

    // Now the current file alone holds enough: 250 - 200 = 50, so the tail starts at new50 and no
    // old line may appear.
    write_text(log, numbered("new", 250));
    lines = last_log_lines();
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "new50");
    applog_close_for_test();
}

} // namespace
