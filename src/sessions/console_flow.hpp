#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// How much of a console's output the pages have been given but not yet acknowledged. Above the
// high-water mark the console stops taking its program's output until the pages are back under
// the low one, so the program itself is slowed and nothing is dropped. A console out of sight gets a
// small window, so what it has in flight never stands long between the page and the console in view.
// The console in view gets a large one: the page never parses the lines that the lines waiting
// behind them would push out of its terminal, so the more waits, the less of a flood it parses.
class ConsoleFlow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint64_t high_water = 16 * 1024 * 1024;
    static constexpr uint64_t low_water = high_water / 4;
    static constexpr uint64_t hidden_high_water = 256 * 1024;
    // Pages that stop acknowledging altogether (reloaded, gone) do not hold a console for ever.
    static constexpr auto silence_limit = std::chrono::seconds(5);

    explicit ConsoleFlow(bool paced) : paced_(paced) {}

    // `bytes`: the output a batch stands for (lines left out of it included); `plain`: whether all
    // of it was plain text.
    void delivered(size_t bytes, Clock::time_point now, bool plain = false);
    // True when this acknowledgement lets a held console read again. `shown`: whether the page has
    // the console in view, when it says; `keep`: how many plain lines its terminal would keep of what
    // follows the output acknowledged so far (0: it cannot say).
    bool acknowledge(uint64_t bytes, Clock::time_point now, std::optional<bool> shown = std::nullopt,
                     size_t keep = 0);
    // Whether output is held now; a silence past the limit releases it.
    bool holding(Clock::time_point now);
    // How long a held console may wait before something may release it.
    Clock::duration hold_left(Clock::time_point now);
    uint64_t unacknowledged();

    // What the batch not yet sent may leave out: the page's `keep` while everything sent after the
    // output it last acknowledged was plain (else 0), and whether the page is behind.
    struct Road {
        size_t keep = 0;
        bool behind = false;
    };
    Road road();

    // The console's other readers (the phones) hold it too while they are behind: until `until`,
    // or until they resume it. `resumes` comes from `resumes_so_far` taken before they were asked,
    // so that a resume that overtook the hold is not lost. Resuming wakes the console's reader.
    uint64_t resumes_so_far();
    void hold_for_others(Clock::time_point until, uint64_t resumes);
    void resume_for_others();
    void on_resume(std::function<void()> wake);

private:
    const bool paced_;
    std::mutex lock_;
    uint64_t unacked_ = 0;
    uint64_t high_ = high_water;
    bool holding_ = false;
    Clock::time_point last_heard_{};
    Clock::time_point others_until_{};
    uint64_t resumes_ = 0;
    std::function<void()> wake_;
    uint64_t sent_ = 0;
    uint64_t acked_ = 0;
    uint64_t plain_from_ = 0; // where the run of plain batches sent last begins
    size_t keep_ = 0;
};

// One batch on its way to the pages: its text, the count of output bytes it stands for (lines left
// out included) and where its plain text ends.
struct ConsoleText {
    std::string_view text;
    uint64_t bytes = 0;
    size_t plain_end = 0;
};

// Gathers what a console's reads bring and hands it on at most once per frame, or sooner once a
// batch is full. The first bytes after a quiet frame go at once, so an echo is not held back. A batch
// never ends inside a character (but at the end of the output), so each one is text of its own.
// While the page is behind and its terminal would push them out unseen, the plain lines in front of
// the last ones it keeps are left out before they travel; while lines are being left out, a plain
// batch waits for a quiet frame or for `flood_gap`, so that what comes meanwhile leaves out more.
class ConsoleBatch {
public:
    using Clock = std::chrono::steady_clock;
    using Deliver = std::function<void(const ConsoleText& batch)>;
    using Look = std::function<ConsoleFlow::Road()>;
    static constexpr auto frame = std::chrono::milliseconds(16);
    static constexpr auto flood_gap = std::chrono::milliseconds(250);
    static constexpr size_t full = 256 * 1024;
    static constexpr size_t thin_from = 2 * 1024 * 1024;

    explicit ConsoleBatch(
        Deliver deliver, Look look = [] { return ConsoleFlow::Road{}; })
        : deliver_(std::move(deliver)), look_(std::move(look)) {}

    void add(std::string_view bytes, Clock::time_point now);
    // Delivers what waits when its frame has come; returns how long until the next delivery is due
    // (-1: nothing waits), in whole milliseconds rounded up.
    int deliver_due(Clock::time_point now);
    void deliver_all(Clock::time_point now);

private:
    void deliver(Clock::time_point now);
    // True while the batch may wait, all plain, for more to leave out.
    bool flooding(const ConsoleFlow::Road& road, Clock::time_point now);
    void leave_out(size_t keep, Clock::time_point now);

    Deliver deliver_;
    Look look_;
    std::string bytes_;
    size_t plain_ = 0;
    uint64_t left_out_ = 0;
    size_t thin_at_ = thin_from;
    Clock::time_point last_{};
    Clock::time_point last_read_{};
    Clock::time_point last_cut_{};
};
