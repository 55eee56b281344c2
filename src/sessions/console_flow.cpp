#include "sessions/console_flow.hpp"

#include "core/utf8.hpp"

#include <algorithm>

void ConsoleFlow::delivered(size_t bytes, Clock::time_point now) {
    if (!paced_)
        return;
    std::lock_guard guard(lock_);
    if (unacked_ == 0)
        last_heard_ = now;
    unacked_ += bytes;
    if (unacked_ > high_ && !holding_) {
        holding_ = true;
        last_heard_ = now;
    }
}

bool ConsoleFlow::acknowledge(uint64_t bytes, Clock::time_point now, std::optional<bool> shown) {
    std::lock_guard guard(lock_);
    unacked_ -= std::min(bytes, unacked_);
    last_heard_ = now;
    if (shown)
        high_ = *shown ? high_water : hidden_high_water;
    if (!holding_ || unacked_ > high_ / 4)
        return false;
    holding_ = false;
    return true;
}

bool ConsoleFlow::holding(Clock::time_point now) {
    std::lock_guard guard(lock_);
    if (holding_ && now - last_heard_ >= silence_limit) {
        holding_ = false;
        unacked_ = 0;
    }
    return holding_ || now < others_until_;
}

ConsoleFlow::Clock::duration ConsoleFlow::hold_left(Clock::time_point now) {
    std::lock_guard guard(lock_);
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

void ConsoleBatch::add(std::string_view bytes, Clock::time_point now) {
    bytes_.append(bytes);
    if (bytes_.size() >= full)
        deliver(now);
}

int ConsoleBatch::deliver_due(Clock::time_point now) {
    if (utf8_whole_prefix(bytes_) == 0)
        return -1;
    if (now >= last_ + frame) {
        deliver(now);
        return -1;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(last_ + frame - now);
    return static_cast<int>(std::max<int64_t>(1, left.count()));
}

void ConsoleBatch::deliver_all(Clock::time_point now) {
    if (!bytes_.empty())
        deliver_(bytes_);
    bytes_.clear();
    last_ = now;
}

// A character cut short at the end waits for the rest of it.
void ConsoleBatch::deliver(Clock::time_point now) {
    size_t whole = utf8_whole_prefix(bytes_);
    if (whole == 0)
        return;
    deliver_(std::string_view(bytes_).substr(0, whole));
    bytes_.erase(0, whole);
    last_ = now;
}
