#include "core/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// Gone, or a zombie waiting for a reaper: either way it holds nothing any more.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

} // namespace

TEST(TimedRun, OutputsAndExitCodes) {
    struct Case {
        std::string script;
        bool ok;
        std::string output;
    } cases[] = {{"printf a", true, "a\n"},
                 {"printf out; printf err >&2; exit 3", false, "out\nerr"},
                 {"printf '\\377x'", true, "\xEF\xBF\xBDx\n"}};
    for (const auto& c : cases) {
        TimedRun run = run_with_timeout("/bin/sh", {"-c", c.script}, 5);
        EXPECT_EQ(run.ok, c.ok) << c.script;
        EXPECT_EQ(run.output, c.output) << c.script;
    }
    TimedRun split = run_with_timeout("/bin/sh", {"-c", "printf '{}'; printf warning >&2"}, 5);
    EXPECT_EQ(split.stdout_text, "{}");
    EXPECT_EQ(split.stderr_text, "warning");
    TimedRun missing = run_with_timeout("/nonexistent/program", {}, 5);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.output, "");
}

TEST(TimedRun, GrandchildHoldingThePipeEndsAtTheLimitWithItsGroup) {
    auto start = std::chrono::steady_clock::now();
    // The grandchild writes its pid, then sleeps with stdout held; the child waits on it.
    TimedRun run = run_with_timeout("/bin/sh", {"-c", "sleep 30 & echo $!; echo started; wait"}, 1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(run.ok);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_NE(run.output.find("started"), std::string::npos);
    pid_t grandchild = std::stoi(run.output);
    // SIGKILL is delivered at once, but a loaded machine may take a while to run the exit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!process_gone(grandchild) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(process_gone(grandchild)) << "grandchild still alive";
}

TEST(TimedRun, ChildThatEndsCleanlyIsOkEvenWhenADescendantKeepsThePipe) {
    TimedRun run = run_with_timeout("/bin/sh", {"-c", "sleep 30 & echo done"}, 1);
    EXPECT_TRUE(run.ok);
    EXPECT_NE(run.output.find("done"), std::string::npos);
}

TEST(TimedRun, StdoutPastItsCapEndsTheRunAtOnce) {
    auto start = std::chrono::steady_clock::now();
    TimedRun endless = run_with_timeout("/bin/sh", {"-c", "while :; do echo 0123456789; done"}, 20, 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(endless.cut);
    EXPECT_FALSE(endless.ok);
    EXPECT_EQ(endless.stdout_text.size(), 1000u);

    TimedRun exact = run_with_timeout("/bin/sh", {"-c", "printf 0123456789"}, 5, 10);
    EXPECT_FALSE(exact.cut);
    EXPECT_TRUE(exact.ok);
}
