// The phones' console mirror: sizes, the bounded scrollback and its rule of 64 tabs, and a console's
// output paced by the phones that follow it.
#include "core/events.hpp"
#include "phone/mirror/broadcast.hpp"
#include "phone/mirror/mirror.hpp"
#include "sessions/consoles.hpp"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

TEST(ConsoleMirror, ScrollbackKeepsItsTailOncePastTheLimit) {
    struct Case {
        size_t appended;
        size_t kept;
        bool truncated;
    } cases[] = {{640000, 640000, false}, {640001, 512000, true}, {700000, 512000, true}};
    // The limit itself still fits: 640000 bytes stay whole, while one more cuts the text to its
    // last 512000, dropping 128001 from the front. Cutting well below the limit leaves room for
    // 128000 more bytes before the next cut.
    for (const auto& c : cases) {
        BroadcastChannel phones;
        ConsoleMirror mirror(phones);
        mirror_set_size(mirror, "t", 80, 24, true);
        std::string bytes(c.appended, 'a');
        // Marks the newest byte, so the check below tells a kept tail from a kept head.
        bytes.back() = 'z';
        mirror_append(mirror, "t", bytes);
        auto tab = mirror.tab("t");
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->scrollback.size(), c.kept);
        EXPECT_EQ(tab->scrollback.back(), 'z');
        EXPECT_EQ(tab->truncated, c.truncated);
    }
}

TEST(ConsoleMirror, ANewStartEmptiesItsTabAndAResizeKeepsIt) {
    BroadcastChannel phones;
    ConsoleMirror mirror(phones);
    mirror_set_size(mirror, "t", 0, 0, true);
    mirror_append(mirror, "t", std::string(700000, 'x'));
    // The last argument tells a resize (false) from a new start (true): here the text already cut
    // to 512000 bytes has to survive.
    mirror_set_size(mirror, "t", 5, 1, false);
    EXPECT_EQ(mirror.tab("t")->scrollback.size(), 512000u);
    EXPECT_EQ(mirror.tab("t")->cols, 5);
    EXPECT_EQ(mirror.tab("t")->rows, 1);
    mirror_set_size(mirror, "t", 80, 24, true);
    EXPECT_TRUE(mirror.tab("t")->scrollback.empty());
    EXPECT_FALSE(mirror.tab("t")->truncated);

    // A resize of an unknown tab creates it.
    mirror_set_size(mirror, "resized-only", 90, 30, false);
    EXPECT_EQ(mirror.tab("resized-only")->cols, 90);
    mirror_remove_tab(mirror, "t");
    mirror_remove_tab(mirror, "never-there");
    // Output that comes after the removal must not bring the tab back.
    mirror_append(mirror, "t", "lost");
    EXPECT_FALSE(mirror.tab("t"));
}

TEST(ConsoleMirror, A65thConsoleEmptiesTheMapButAKnownOneDoesNot) {
    BroadcastChannel phones;
    ConsoleMirror mirror(phones);
    for (int i = 0; i < 64; ++i) {
        mirror_set_size(mirror, "tab" + std::to_string(i), 80, 24, true);
        mirror_append(mirror, "tab" + std::to_string(i), "out");
    }
    // With the map full at 64, a new start of a known tab adds nothing, so its neighbour tab8
    // keeps its text.
    mirror_set_size(mirror, "tab7", 80, 24, true);
    EXPECT_EQ(mirror.tab_count(), 64u);
    EXPECT_EQ(mirror.tab("tab8")->scrollback, "out");
    // The new name would be the 65th, so all 64 go and it remains alone.
    mirror_set_size(mirror, "tab64", 80, 24, true);
    EXPECT_EQ(mirror.tab_count(), 1u);
    EXPECT_TRUE(mirror.tab("tab64"));
}

struct NoPages : Emitter {
    void emit(std::string_view, const Json&) override {}
};

// A console printing far more than the phones' ring holds, through its own reader: a phone slower
// than the console but steady gets every byte (the console waits for it), while one that stopped
// reading holds nobody and learns what it missed.
TEST(ConsoleMirror, APhoneThatReadsGetsEveryByteAndOneThatStoppedHoldsNobody) {
    using namespace std::chrono_literals;
    constexpr size_t printed = 2 << 20;
    BroadcastChannel phones(64);
    auto mirror = std::make_shared<ConsoleMirror>(phones);
    mirror->console_size("t", 80, 24, true);
    auto steady = phones.subscribe([] {});
    auto stopped = phones.subscribe([] {});
    std::atomic<bool> ended{false};
    uint64_t got = 0, missed = 0;
    std::thread reader([&] {
        for (;;) {
            // `ended` counts only when nothing was received, so messages still queued when the
            // console exits are read first.
            auto item = steady->try_receive();
            if (!item && ended)
                return;
            // An item that reports a gap adds to `missed` and not to `got`, so the two sums stay
            // apart.
            if (item && item->missed)
                missed += item->missed;
            else if (item && item->message->kind == GatewayMessage::Kind::Console)
                got += item->message->data->size();
            std::this_thread::sleep_for(2ms); // far slower than the console prints
        }
    });
    auto sessions = std::make_shared<PtySessions>();
    std::mutex lock;
    std::condition_variable changed;
    bool exited = false;
    ConsoleSpec spec{"t", "/usr/bin/head", {"-c", std::to_string(printed), "/dev/zero"}, "/", {}, 80, 24};
    ASSERT_TRUE(open_console_pty(sessions, spec, console_output(std::make_shared<NoPages>(), mirror),
                                 [&](const std::string&, std::optional<uint32_t>) {
                                     // Runs while the test waits below; the lock and the condition
                                     // variable pass `exited` between them, and the predicate
                                     // there covers an exit that came before the wait.
                                     std::lock_guard guard(lock);
                                     exited = true;
                                     changed.notify_all();
                                 }));
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return exited; });
    }
    // Set only after the console's exit. The join then makes the plain counters `got` and `missed`
    // fit to read here.
    ended = true;
    reader.join();
    EXPECT_EQ(missed, 0u);
    EXPECT_EQ(got, printed);
    // This phone never received during the run, so its first item has to report the loss.
    auto first = stopped->try_receive();
    ASSERT_TRUE(first);
    EXPECT_GT(first->missed, 0u);
}

} // namespace
