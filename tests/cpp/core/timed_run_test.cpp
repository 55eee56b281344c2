#include "core/pipe_pump.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "support/fake_claude.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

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

// Its end is the run's end, long before the limit and the descendant's own end.
TEST(TimedRun, ChildThatEndsCleanlyIsOkEvenWhenADescendantKeepsThePipe) {
    auto start = std::chrono::steady_clock::now();
    TimedRun run = run_with_timeout("/bin/sh", {"-c", "sleep 60 & echo done"}, 60);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
    EXPECT_TRUE(run.ok);
    EXPECT_NE(run.output.find("done"), std::string::npos);
}

namespace {

Result<FedRun> fed(const std::string& script, std::string_view input, std::chrono::milliseconds limit,
                   size_t output_cap = 64 * 1024) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", script};
    options.stdin_pipe = true;
    options.capture_stdout = true;
    auto child = spawn_process(options);
    EXPECT_TRUE(child) << child.error();
    if (!child)
        return fail(child.error());
    return feed_and_wait(std::move(*child), input, limit, output_cap);
}

} // namespace

TEST(FedRun, InputGoesInOutputComesBack) {
    std::string large(1 << 20, 'x'); // past a pipe's buffer both ways
    auto echoed = fed("cat", large, std::chrono::seconds(20), large.size());
    ASSERT_TRUE(echoed) << echoed.error();
    EXPECT_EQ(echoed->output, large);
    EXPECT_TRUE(echoed->status.success());
    EXPECT_FALSE(echoed->timed_out);
    // Past its cap the output is read on, so the child ends as it would, and dropped.
    auto capped = fed("cat", large, std::chrono::seconds(20), 1000);
    ASSERT_TRUE(capped) << capped.error();
    EXPECT_EQ(capped->output, large.substr(0, 1000));
    EXPECT_TRUE(capped->status.success());

    // A child that ends without reading: the write fails with a reason, and no SIGPIPE ends us.
    auto refused = fed("exit 4", large, std::chrono::seconds(20));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());

    auto slow = fed("printf 1; sleep 30", "", std::chrono::milliseconds(300));
    ASSERT_TRUE(slow) << slow.error();
    EXPECT_TRUE(slow->timed_out);
    EXPECT_EQ(slow->output, "1");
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

    // Standard error is kept as its start and its end, and costs the run nothing.
    TimedRun flood = run_with_timeout("/bin/sh", {"-c", "yes | head -c 30000000 >&2; echo last >&2"}, 20);
    EXPECT_TRUE(flood.ok);
    EXPECT_LT(flood.stderr_text.size(), 128u << 10);
    EXPECT_TRUE(flood.stderr_text.ends_with("y\nlast\n"));
}

namespace {

// Far more than a pipe holds: the pump ends long before it is written.
const std::string unwritten_input(4 << 20, 'x');

ChildProcess piped_shell(const std::string& script) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", script};
    options.stdin_pipe = true;
    options.capture_stdout = true;
    auto child = spawn_process(options);
    EXPECT_TRUE(child) << child.error();
    return child ? std::move(*child) : ChildProcess();
}

} // namespace

// A pump that ends early leaves the child's input closed: the child sees its end, and pumping on
// (as a caller does to read the rest) sends nothing twice.
TEST(PipePump, AnEarlyEndClosesTheInputForGood) {
    // "x" is out before the child reads a byte, so the pump stops within a pipe's worth of input.
    ChildProcess child = piped_shell("printf x; wc -c");
    PumpIo io;
    io.input = unwritten_input;
    io.on_out = [](std::string_view) { return false; };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    EXPECT_EQ(pump_pipes(child, io, deadline).end, PumpEnd::Stopped);
    EXPECT_FALSE(child.in);

    std::string counted;
    io.on_out = [&](std::string_view bytes) {
        counted.append(bytes);
        return true;
    };
    EXPECT_EQ(pump_pipes(child, io, deadline).end, PumpEnd::Closed);
    EXPECT_TRUE(wait_process(child.pid).success());
    EXPECT_LT(std::stoul(trim(counted)), unwritten_input.size()) << counted;
}

// No caller blocks SIGPIPE for it: a child that ends without reading fails the write, and that is all.
TEST(PipePump, AChildThatStopsReadingRaisesNoSigpipe) {
    auto previous = std::signal(SIGPIPE, SIG_DFL);
    ChildProcess child = piped_shell("exit 0");
    PumpIo io;
    io.input = unwritten_input;
    io.on_out = [](std::string_view) { return true; };
    PumpResult pumped = pump_pipes(child, io, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    EXPECT_EQ(pumped.end, PumpEnd::WriteFailed);
    EXPECT_FALSE(pumped.error.empty());
    EXPECT_FALSE(child.in);
    wait_process(child.pid);
    std::signal(SIGPIPE, previous);
}
