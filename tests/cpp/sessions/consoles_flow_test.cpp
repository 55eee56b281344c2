// Console output towards the pages: batches once per frame, and a program held back while the pages
// are far behind, with its input still going through.
#include "sessions/consoles.hpp"

#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = ConsoleFlow::Clock;

TEST(ConsoleBatch, FirstBytesAfterAQuietFrameGoAtOnceTheRestOncePerFrameOrWhenFull) {
    std::vector<size_t> sent;
    ConsoleBatch batch([&](std::string_view bytes) { sent.push_back(bytes.size()); });
    Clock::time_point t0 = Clock::now();

    batch.add("a", t0);
    EXPECT_EQ(batch.deliver_due(t0), -1); // an echo after a quiet while is not held back
    batch.add("bc", t0 + 1ms);
    EXPECT_EQ(batch.deliver_due(t0 + 1ms), 15);
    batch.add("d", t0 + 10ms);
    EXPECT_EQ(batch.deliver_due(t0 + 10ms), 6);
    EXPECT_EQ(batch.deliver_due(t0 + 16ms), -1);
    batch.add(std::string(ConsoleBatch::full, 'x'), t0 + 17ms); // full: at once, inside the frame
    batch.add("e", t0 + 18ms);
    batch.deliver_all(t0 + 19ms);
    EXPECT_EQ(sent, (std::vector<size_t>{1, 3, ConsoleBatch::full, 1}));
}

// Each batch is whole text: a character cut by a read waits for its rest; the output's end takes all.
TEST(ConsoleBatch, ACharacterCutByAReadWaitsForItsRest) {
    std::vector<std::string> sent;
    ConsoleBatch batch([&](std::string_view bytes) { sent.emplace_back(bytes); });
    Clock::time_point t0 = Clock::now();
    batch.add("ab\xe2\x82", t0);
    EXPECT_EQ(batch.deliver_due(t0), -1);
    batch.add("\xac", t0 + 20ms);
    EXPECT_EQ(batch.deliver_due(t0 + 20ms), -1);
    batch.add("\xe2", t0 + 40ms);
    EXPECT_EQ(batch.deliver_due(t0 + 60ms), -1); // only a cut character waits: nothing is due
    batch.deliver_all(t0 + 70ms);
    EXPECT_EQ(sent, (std::vector<std::string>{"ab", "\xe2\x82\xac", "\xe2"}));
}

TEST(ConsoleFlow, HoldsAboveTheHighMarkResumesBelowTheLowOneAndSilenceReleasesIt) {
    Clock::time_point t0 = Clock::now();
    ConsoleFlow flow(true);
    flow.delivered(ConsoleFlow::high_water, t0);
    EXPECT_FALSE(flow.holding(t0));
    flow.delivered(1, t0);
    EXPECT_TRUE(flow.holding(t0));
    EXPECT_FALSE(flow.acknowledge(ConsoleFlow::high_water - ConsoleFlow::low_water, t0 + 1s));
    EXPECT_TRUE(flow.holding(t0 + 1s));
    EXPECT_TRUE(flow.acknowledge(1, t0 + 2s));
    EXPECT_FALSE(flow.holding(t0 + 2s));
    EXPECT_FALSE(flow.acknowledge(ConsoleFlow::high_water, t0 + 2s)); // more than was given: no underflow
    EXPECT_EQ(flow.unacknowledged(), 0u);

    // Pages that went away: after the silence limit the console reads again.
    flow.delivered(ConsoleFlow::high_water + 1, t0 + 3s);
    EXPECT_TRUE(flow.holding(t0 + 3s + ConsoleFlow::silence_limit - 1ms));
    EXPECT_FALSE(flow.holding(t0 + 3s + ConsoleFlow::silence_limit));

    ConsoleFlow unpaced(false);
    unpaced.delivered(10 * ConsoleFlow::high_water, t0);
    EXPECT_FALSE(unpaced.holding(t0));
}

TEST(ConsoleFlow, AConsoleOutOfSightHasASmallWindowAndShowingItLetsItReadAgain) {
    Clock::time_point t0 = Clock::now();
    ConsoleFlow flow(true);
    flow.delivered(ConsoleFlow::hidden_high_water, t0);
    EXPECT_FALSE(flow.acknowledge(0, t0, false));
    EXPECT_FALSE(flow.holding(t0));
    flow.delivered(1, t0);
    EXPECT_TRUE(flow.holding(t0));
    // An acknowledgement that says nothing of the view keeps the window as it is.
    EXPECT_FALSE(flow.acknowledge(1, t0));
    EXPECT_TRUE(flow.holding(t0));
    EXPECT_TRUE(flow.acknowledge(0, t0, true));
    EXPECT_FALSE(flow.holding(t0));
    flow.delivered(ConsoleFlow::high_water - ConsoleFlow::hidden_high_water, t0);
    EXPECT_FALSE(flow.holding(t0));
}

// A page that acknowledges only when told to.
struct SlowPage {
    std::mutex lock;
    std::condition_variable changed;
    std::string received;
    uint64_t unacked = 0;
    std::optional<uint32_t> code;
    bool ended = false;

    ConsoleOutput output() {
        auto deliver = [this](const std::string&, std::string_view bytes) {
            std::lock_guard guard(lock);
            received.append(bytes);
            unacked += bytes.size();
            changed.notify_all();
        };
        return ConsoleOutput(nullptr, deliver, std::make_shared<ConsoleFlow>(true));
    }
    ConsoleExitCallback on_exit() {
        return [this](const std::string&, std::optional<uint32_t> exit_code) {
            std::lock_guard guard(lock);
            code = exit_code;
            ended = true;
            changed.notify_all();
        };
    }
    size_t received_size() {
        std::lock_guard guard(lock);
        return received.size();
    }
    // Waits until at least `size` bytes came; false when they did not within the limit.
    bool wait_for_size(size_t size, std::chrono::milliseconds limit) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return received.size() >= size; });
    }
    uint64_t take_unacked() {
        std::lock_guard guard(lock);
        return std::exchange(unacked, 0);
    }
};

TEST(ConsoleFlow, AProgramOutrunningThePageIsHeldBackLosesNothingAndStillReadsItsInput) {
    TempDir dir;
    std::string marker = (dir.path() / "typed").string();
    constexpr size_t total = ConsoleFlow::high_water * 3 / 2;
    // The reader of the typed line runs beside the flood; it reads the terminal itself.
    std::string script = "(read line </dev/tty; echo \"$line\" >" + marker + ") & head -c " +
                         std::to_string(total) + " /dev/zero | tr '\\0' 'z'; wait; exit 4";
    auto sessions = std::make_shared<PtySessions>();
    SlowPage page;
    ConsoleSpec spec{"flow", "/bin/sh", {"-c", script}, "/", {}, 80, 24};
    ASSERT_TRUE(open_console_pty(sessions, spec, page.output(), page.on_exit()));

    // No acknowledgement: the output stops near the high-water mark, the program waits.
    size_t held = 0;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        held = page.received_size();
        std::this_thread::sleep_for(200ms);
        if (held >= ConsoleFlow::high_water && page.received_size() == held)
            break;
    }
    EXPECT_GE(held, ConsoleFlow::high_water);
    EXPECT_LE(held, ConsoleFlow::high_water + ConsoleBatch::full + 16384);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(page.received_size(), held);

    // Typing goes through while the output is held.
    ASSERT_TRUE(console_write(*sessions, "flow", "hello\r"));
    bool typed = false;
    for (int i = 0; i < 100 && !typed; ++i) {
        std::this_thread::sleep_for(20ms);
        std::ifstream in(marker);
        std::string line;
        typed = std::getline(in, line) && line == "hello";
    }
    EXPECT_TRUE(typed);

    // The page catches up: everything arrives, in order, then the end.
    for (int i = 0; i < 1000; ++i) {
        console_acknowledge(*sessions, "flow", page.take_unacked());
        std::unique_lock guard(page.lock);
        if (page.changed.wait_for(guard, 20ms, [&] { return page.ended; }))
            break;
    }
    std::lock_guard guard(page.lock);
    ASSERT_TRUE(page.ended);
    EXPECT_EQ(page.code, std::optional<uint32_t>(4));
    EXPECT_EQ(std::count(page.received.begin(), page.received.end(), 'z'), static_cast<long>(total));
}

} // namespace
