// Console output towards the pages: batches once per frame, and a program held back while the pages
// are far behind, with its input still going through.
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "sessions/console_unseen.hpp"
#include "sessions/consoles.hpp"

#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = ConsoleFlow::Clock;

TEST(ConsoleBatch, FirstBytesAfterAQuietFrameGoAtOnceTheRestOncePerFrameOrWhenFull) {
    std::vector<size_t> sent;
    ConsoleBatch batch([&](const ConsoleText& batch) { sent.push_back(batch.text.size()); });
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
    ConsoleBatch batch([&](const ConsoleText& batch) { sent.emplace_back(batch.text); });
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

TEST(ConsoleUnseen, OnlyPlainLinesInFrontOfTheKeptCrLfLinesGo) {
    struct Case {
        const char* name;
        std::string plain;
        size_t keep;
        size_t end;
    };
    const Case cases[] = {
        {"lines in front of the kept ones", "1\r\n2\r\n3\r\n4\r\n", 2, 6},
        {"an unfinished line stays with the kept ones", "1\r\n2\r\n3\r\n4", 2, 3},
        {"keep = 0: the page cannot say", "1\r\n2\r\n3\r\n", 0, 0},
        {"no more lines than kept", "1\r\n2\r\n", 2, 0},
        {"a bare LF among the kept lines", "1\r\n2\r\n3\n4\r\n", 2, 0},
        {"bare LFs only in front", "1\n2\n3\r\n4\r\n", 2, 4},
        {"a kept line's LF first of all", "\n2\r\n", 2, 0},
        {"the LF in front of the kept lines first of all", "\n2\r\n", 1, 1},
    };
    for (const Case& test : cases)
        EXPECT_EQ(console_unseen_end(test.plain, test.keep), test.end) << test.name;
}

// The batch leaves out, before it travels, what the page says its terminal would push out unseen;
// the bytes it stands for still count every byte read.
TEST(ConsoleBatch, LeavesOutOnlyThePlainLinesThePageWouldNotSee) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        size_t keep;
        std::string sent;
    };
    const Case cases[] = {
        {"plain lines", {"1\r\n2\r\n3\r\n4\r\n"}, 2, "3\r\n4\r\n"},
        {"keep = 0", {"1\r\n2\r\n3\r\n"}, 0, "1\r\n2\r\n3\r\n"},
        {"bare LF lines", {"1\n2\n3\n4\n"}, 2, "1\n2\n3\n4\n"},
        {"a sequence in the middle",
         {"1\r\n2\r\n3\r\n\x1b[1m4\r\n5\r\n6\r\n"},
         2,
         "2\r\n3\r\n\x1b[1m4\r\n5\r\n6\r\n"},
        {"a non-ASCII byte in the middle",
         {"1\r\n2\r\n3\r\n\xc3\xa9\r\n4\r\n5\r\n"},
         2,
         "2\r\n3\r\n\xc3\xa9\r\n4\r\n5\r\n"},
        {"a line cut across reads", {"1\r\n2\r", "\n3\r\n4", "\r\n"}, 2, "3\r\n4\r\n"},
        {"a sequence after plain reads", {"1\r\n2\r\n", "3\r\n\x1b[m"}, 2, "2\r\n3\r\n\x1b[m"},
    };
    for (const Case& test : cases) {
        std::string sent;
        uint64_t bytes = 0;
        ConsoleBatch batch(
            [&](const ConsoleText& text) {
                sent.append(text.text);
                bytes += text.bytes;
                EXPECT_EQ(text.plain_end, console_plain_end(text.text)) << test.name;
            },
            [&] {
                return ConsoleFlow::Road{test.keep, true};
            });
        size_t read = 0;
        for (const std::string& bytes_read : test.reads) {
            batch.add(bytes_read, Clock::now());
            read += bytes_read.size();
        }
        batch.deliver_all(Clock::now());
        EXPECT_EQ(sent, test.sent) << test.name;
        EXPECT_EQ(bytes, read) << test.name;
    }
}

// While the page is behind, a plain flood waits for a quiet frame or for the flood's gap; once the
// page has room and nothing was left out for a gap, it goes by the frame again.
TEST(ConsoleBatch, APlainFloodWaitsWhileThePageIsBehind) {
    std::vector<uint64_t> sent;
    ConsoleFlow::Road road{3, true};
    ConsoleBatch batch([&](const ConsoleText& text) { sent.push_back(text.bytes); }, [&] { return road; });
    std::string lines;
    for (int i = 0; i < 30000; ++i)
        lines += std::to_string(i) + "\r\n";
    Clock::time_point t0 = Clock::now();
    constexpr auto gap = ConsoleBatch::flood_gap;
    batch.add("a", t0);
    EXPECT_EQ(batch.deliver_due(t0), -1);
    batch.add(lines, t0 + 1ms);
    EXPECT_EQ(batch.deliver_due(t0 + 1ms), 16); // a quiet frame
    uint64_t reads = lines.size() + 3;
    for (auto at = 10ms; at < gap; at += 10ms, reads += 3) {
        batch.add("x\r\n", t0 + at);
        batch.deliver_due(t0 + at);
    }
    EXPECT_EQ(sent.size(), 1u);
    batch.add("y\r\n", t0 + gap);
    EXPECT_EQ(batch.deliver_due(t0 + gap), -1); // the gap
    EXPECT_EQ(sent, (std::vector<uint64_t>{1, reads}));

    batch.add(lines, t0 + gap + 10ms);
    EXPECT_EQ(batch.deliver_due(t0 + gap + 26ms), -1); // the quiet frame
    road.behind = false;
    batch.add(lines + lines, t0 + gap + 30ms);
    EXPECT_EQ(sent.size(), 3u); // lines were left out a moment ago: the page caught up only now
    batch.add(lines + lines, t0 + 2 * gap + 30ms);
    EXPECT_EQ(sent.size(), 4u); // full, with the page not behind and nothing left out for a gap
}

TEST(ConsoleFlow, ThePagesKeepHoldsWhileEverythingSentAfterItIsPlain) {
    Clock::time_point t0 = Clock::now();
    ConsoleFlow flow(true);
    flow.delivered(100, t0, true);
    EXPECT_EQ(flow.road().keep, 0u); // not said yet
    flow.acknowledge(100, t0, true, 50);
    EXPECT_EQ(flow.road().keep, 50u);
    EXPECT_FALSE(flow.road().behind);
    flow.delivered(ConsoleBatch::full, t0, true);
    EXPECT_EQ(flow.road().keep, 50u);
    EXPECT_TRUE(flow.road().behind);
    flow.delivered(10, t0, false);
    EXPECT_EQ(flow.road().keep, 0u);
    flow.acknowledge(ConsoleBatch::full, t0, true, 50); // before the batch that was not plain
    EXPECT_EQ(flow.road().keep, 0u);
    flow.acknowledge(10, t0, true, 7);
    EXPECT_EQ(flow.road().keep, 7u);
    flow.acknowledge(0, t0, true, 0);
    EXPECT_EQ(flow.road().keep, 0u);
}

// What a page acknowledges vouches only for what it was sent: the page's keep holds for later plain
// batches only once everything sent before them that was not plain has been acknowledged.
TEST(ConsoleFlow, AnAcknowledgementCountsNoMoreThanWasSent) {
    struct Step {
        bool ack; // else a batch delivered
        uint64_t bytes;
        bool plain;  // of a batch
        size_t keep; // of an acknowledgement
    };
    struct Case {
        const char* label;
        bool paced;
        std::vector<Step> steps;
        size_t keep;
    } cases[] = {
        {"what was sent", true, {{false, 100, true, 0}, {true, 100, false, 50}}, 50},
        {"more than was sent, then a batch that was not plain",
         true,
         {{false, 100, true, 0}, {true, 1000, false, 50}, {false, 10, false, 0}, {false, 20, true, 0}},
         0},
        {"and then that batch too",
         true,
         {{false, 100, true, 0}, {true, 1000, false, 50}, {false, 10, false, 0}, {true, 10, false, 7}},
         7},
        {"the largest count does not wrap",
         true,
         {{false, 100, true, 0}, {true, UINT64_MAX, false, 50}, {false, 10, false, 0}, {false, 5, true, 0}},
         0},
        {"a console that is not paced", false, {{false, 100, true, 0}, {true, 100, false, 50}}, 0},
    };
    Clock::time_point t0 = Clock::now();
    for (const auto& c : cases) {
        ConsoleFlow flow(c.paced);
        for (const Step& step : c.steps) {
            if (step.ack)
                flow.acknowledge(step.bytes, t0, true, step.keep);
            else
                flow.delivered(step.bytes, t0, step.plain);
        }
        EXPECT_EQ(flow.road().keep, c.keep) << c.label;
    }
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

// A page that acknowledges only when told to: all it has, or its batches one at a time.
struct SlowPage {
    std::mutex lock;
    std::condition_variable changed;
    std::string received;
    uint64_t stood_for = 0; // the output bytes its batches stand for, lines left out included
    std::deque<uint64_t> unacked;
    std::optional<uint32_t> code;
    bool ended = false;

    ConsoleOutput output() {
        auto deliver = [this](const std::string&, const ConsoleText& batch) {
            std::lock_guard guard(lock);
            received.append(batch.text);
            stood_for += batch.bytes;
            unacked.push_back(batch.bytes);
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
    // Waits up to `limit` for the end; true once it came.
    bool wait_for_end(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return ended; });
    }
    uint64_t take_unacked() {
        std::lock_guard guard(lock);
        uint64_t bytes = std::accumulate(unacked.begin(), unacked.end(), uint64_t{0});
        unacked.clear();
        return bytes;
    }
    uint64_t take_batch() {
        std::lock_guard guard(lock);
        if (unacked.empty())
            return 0;
        uint64_t bytes = unacked.front();
        unacked.pop_front();
        return bytes;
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

// A terminal's flood through the real reader, to a page that writes a batch every 50 ms and keeps
// `keep` lines: it acknowledges every byte the program wrote, most lines never reach it, and what does
// ends in exactly the program's last lines (the first line after a cut may join a line cut short
// before it: the lines after it push it out of the terminal).
TEST(ConsoleFlow, AFloodToAPageBehindEndsInItsLastLinesAndAccountsForEveryByte) {
    constexpr int lines = 1000000;
    constexpr size_t keep = 1000;
    auto sessions = std::make_shared<PtySessions>();
    SlowPage page;
    ConsoleSpec spec{"seq", "/bin/sh", {"-c", "seq 1 " + std::to_string(lines)}, "/", {}, 80, 24};
    ASSERT_TRUE(open_console_pty(sessions, spec, page.output(), page.on_exit()));
    for (int round = 0; round < 2400 && !page.wait_for_end(50ms); ++round)
        console_acknowledge(*sessions, "seq", page.take_batch(), true, keep);
    std::lock_guard guard(page.lock);
    ASSERT_TRUE(page.ended);
    uint64_t written = 0;
    for (int i = 1; i <= lines; ++i)
        written += std::to_string(i).size() + 2;
    EXPECT_EQ(page.stood_for, written);
    EXPECT_LT(page.received.size(), written / 2) << "the flood was not thinned";
    std::vector<std::string> got = split(page.received, '\n');
    ASSERT_EQ(got.back(), "");
    got.pop_back();
    ASSERT_GE(got.size(), keep);
    for (size_t i = 1; i < keep; ++i)
        ASSERT_EQ(got[got.size() - keep + i], std::to_string(lines - keep + 1 + i) + "\r");
}

} // namespace
