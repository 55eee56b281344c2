/*
 * Two halves share the work between a console's reader and its pages. ConsoleBatch gathers the
 * bytes read, asks `look_` what the page would still show, cuts the plain lines it would not, and
 * hands the rest on. ConsoleFlow counts what was handed on against what was acknowledged, and from
 * that tells the reader to hold or go on. ConsoleFlow guards its state with a lock, since other
 * threads acknowledge and resume; ConsoleBatch has none and belongs to one thread.
 */
#include "sessions/console_flow.hpp"

#include "core/utf8.hpp"
#include "sessions/console_unseen.hpp"

#include <algorithm>

void ConsoleFlow::delivered(size_t bytes, Clock::time_point now, bool plain) {
    if (!paced_)
        return;
    std::lock_guard guard(lock_);
    sent_ += bytes;
    // A batch that is not all plain moves the mark to its own end, so road() offers nothing to
    // leave out until the page has acknowledged past it.
    if (!plain)
        plain_from_ = sent_;
    // After an idle spell the silence is measured from this batch, not from the last
    // acknowledgement long ago.
    if (unacked_ == 0)
        last_heard_ = now;
    unacked_ += bytes;
    if (unacked_ > high_ && !holding_) {
        holding_ = true;
        last_heard_ = now;
    }
}

// A page counts no more than it was sent: what it claims beyond would vouch for batches it never saw.
bool ConsoleFlow::acknowledge(uint64_t bytes, Clock::time_point now, std::optional<bool> shown, size_t keep) {
    if (!paced_)
        return false;
    std::lock_guard guard(lock_);
    // The two counts are clamped apart because holding() may have zeroed `unacked_` while those
    // bytes are still missing from `acked_`.
    unacked_ -= std::min(bytes, unacked_);
    acked_ += std::min(bytes, sent_ - acked_);
    keep_ = keep;
    last_heard_ = now;
    if (shown)
        high_ = *shown ? high_water : hidden_high_water;
    // Resuming at a quarter of the mark, not just below it, keeps the hold from flickering: in
    // view it starts above 16 MiB and ends at 4 MiB, out of sight 256 KiB and 64 KiB.
    if (!holding_ || unacked_ > high_ / 4)
        return false;
    holding_ = false;
    return true;
}

bool ConsoleFlow::holding(Clock::time_point now) {
    std::lock_guard guard(lock_);
    // Without a page that answers, the old count means nothing, and with `keep_` at zero no lines
    // are left out until one acknowledges again. A hold by the other readers is unaffected.
    if (holding_ && now - last_heard_ >= silence_limit) {
        holding_ = false;
        unacked_ = 0;
        keep_ = 0;
    }
    return holding_ || now < others_until_;
}

ConsoleFlow::Clock::duration ConsoleFlow::hold_left(Clock::time_point now) {
    std::lock_guard guard(lock_);
    // The maximum stands for no hold at all and comes back as zero, as does a hold already
    // overdue.
    Clock::duration left = Clock::duration::max();
    if (holding_)
        left = last_heard_ + silence_limit - now;
    if (now < others_until_)
        left = std::min(left, others_until_ - now);
    return left == Clock::duration::max() ? Clock::duration::zero() : std::max(Clock::duration::zero(), left);
}

uint64_t ConsoleFlow::resumes_so_far() {
    std::lock_guard guard(lock_);
    return resumes_;
}

void ConsoleFlow::hold_for_others(Clock::time_point until, uint64_t resumes) {
    std::lock_guard guard(lock_);
    // If the count was 3 when they were asked and a resume made it 4, this hold is stale and is
    // dropped. A later hold can extend the time but not shorten it.
    if (resumes == resumes_)
        others_until_ = std::max(others_until_, until);
}

void ConsoleFlow::resume_for_others() {
    std::function<void()> wake;
    {
        std::lock_guard guard(lock_);
        ++resumes_;
        others_until_ = {};
        wake = wake_;
    }
    // Called after the lock is released, so the callback may use this object without a deadlock.
    if (wake)
        wake();
}

void ConsoleFlow::on_resume(std::function<void()> wake) {
    std::lock_guard guard(lock_);
    wake_ = std::move(wake);
}

uint64_t ConsoleFlow::unacknowledged() {
    std::lock_guard guard(lock_);
    return unacked_;
}

ConsoleFlow::Road ConsoleFlow::road() {
    std::lock_guard guard(lock_);
    if (keep_ == 0 || acked_ < plain_from_)
        return {};
    return {keep_, unacked_ >= ConsoleBatch::full};
}

void ConsoleBatch::add(std::string_view bytes, Clock::time_point now) {
    // Once something not plain has come, the plain end stays where it is; later plain text behind
    // it does not count.
    if (plain_ == bytes_.size())
        plain_ += console_plain_end(bytes);
    bytes_.append(bytes);
    last_read_ = now;
    if (bytes_.size() < full)
        return;
    // A page that caught up takes a full batch at once, but not the lines it would never show.
    ConsoleFlow::Road road = look_();
    if (flooding(road, now))
        return;
    leave_out(road.keep, now);
    deliver(now);
}

// A page that has just caught up with a flood would otherwise take the kept lines at once, each time.
bool ConsoleBatch::flooding(const ConsoleFlow::Road& road, Clock::time_point now) {
    if (road.keep == 0 || !(road.behind || now < last_cut_ + flood_gap))
        return false;
    // Waiting would gain nothing here, as only the plain front can be cut: it is thinned and the
    // batch goes out.
    if (plain_ < bytes_.size()) {
        leave_out(road.keep, now);
        return false;
    }
    if (bytes_.size() >= thin_at_)
        leave_out(road.keep, now);
    return true;
}

int ConsoleBatch::deliver_due(Clock::time_point now) {
    // Lines left out must still be reported even without text, or the page's count would fall
    // short of the output.
    if (utf8_whole_prefix(bytes_) == 0 && left_out_ == 0)
        return -1;
    ConsoleFlow::Road road = look_();
    Clock::time_point due = last_ + frame;
    // With the last delivery at 0 ms, steady reads wait until 250 ms; if they stop at 100 ms, the
    // batch goes at 116 ms.
    if (flooding(road, now))
        due = std::min(last_ + flood_gap, last_read_ + frame);
    if (now >= due) {
        leave_out(road.keep, now);
        deliver(now);
        return -1;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    return static_cast<int>(std::max<int64_t>(1, left.count()));
}

void ConsoleBatch::deliver_all(Clock::time_point now) {
    leave_out(look_().keep, now);
    // No more bytes will come, so a character cut short goes out as it is.
    if (!bytes_.empty() || left_out_ > 0)
        deliver_({bytes_, left_out_ + bytes_.size(), std::min(plain_, bytes_.size())});
    bytes_.clear();
    plain_ = 0;
    left_out_ = 0;
    last_ = now;
}

void ConsoleBatch::leave_out(size_t keep, Clock::time_point now) {
    size_t cut = console_unseen_end(std::string_view(bytes_).substr(0, plain_), keep);
    if (cut == 0)
        return;
    last_cut_ = now;
    bytes_.erase(0, cut);
    plain_ -= cut;
    left_out_ += cut;
    // Long lines keep more: thinning again only once as much again has come.
    thin_at_ = std::max(thin_from, 2 * bytes_.size());
}

// A character cut short at the end waits for the rest of it.
void ConsoleBatch::deliver(Clock::time_point now) {
    size_t whole = utf8_whole_prefix(bytes_);
    if (whole == 0 && left_out_ == 0)
        return;
    std::string_view text = std::string_view(bytes_).substr(0, whole);
    deliver_({text, left_out_ + whole, std::min(plain_, whole)});
    bytes_.erase(0, whole);
    // The bytes left behind now start the buffer, so their plain end is found anew.
    plain_ = console_plain_end(bytes_);
    left_out_ = 0;
    last_ = now;
}
