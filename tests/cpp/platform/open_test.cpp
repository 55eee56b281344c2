/*
 * Checks which addresses and paths may be passed to the desktop, and that a launched program is
 * reaped without a thread of its own. The launch test learns the child's pid through a file and
 * then follows it in /proc until its entry is gone.
 */
#include "platform/open.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

// The scheme is compared without regard to case, and a web address needs more than the scheme:
// "http:relative" is refused.
TEST(Open, OnlyWebMailAndPhoneAddressesMayBeOpened) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.com/a", true}, {"HTTP://example.com", true}, {"mailto:a@b.c", true},
        {"tel:+4912345", true},          {"ftp://example.com", false}, {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},   {"http:relative", false},     {"", false},
        {"tallowbrook://app/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(url_may_be_opened(c.url), c.allowed) << c.url;
    EXPECT_EQ(open_url("ftp://example.com").error(), "opening ftp://example.com is not allowed");
    EXPECT_FALSE(reveal_path("relative/file"));
}

namespace {

// Each thread of the process has a folder under /proc/self/task, with its name in `comm`.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// /proc shows the process: it runs, or has ended and waits to be reaped.
bool alive_or_zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    return stat.good();
}

} // namespace

// A program started and left to run parks no thread of its own, and is reaped once it has ended.
TEST(Open, ALaunchedProgramIsReapedByTheReaper) {
    TempDir folder;
    fs::path started = folder / "pid";
    ASSERT_TRUE(launch_program({"sh", "-c", "echo $$ > '" + started.string() + "'; sleep 0.3"}));
    // The shell creates the file before echo fills it, so the wait is for content, not for
    // existence.
    for (int i = 0; i < 500 && read_text(started).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(read_text(started).empty());
    pid_t pid = std::stoi(read_text(started));
    for (const std::string& name : thread_names())
        EXPECT_NE(name, "reap");
    // The reaper's tick is five seconds.
    for (int i = 0; i < 1000 && alive_or_zombie(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above allows ten seconds (1000 rounds of 10 ms), enough for two ticks.
    EXPECT_FALSE(alive_or_zombie(pid)) << "process " << pid << " was not reaped";

    EXPECT_EQ(launch_program({"no-such-program-here"}).error(),
              "no-such-program-here: No such file or directory (os error 2)");
    // A leading dash would read as an option on a command line.
    EXPECT_EQ(open_path("-x").error(), "not a path: -x");
}
