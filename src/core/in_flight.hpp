#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

// A count of work that goes on after the call that started it (a thread, a timer), so a caller can
// wait for it to be done rather than guess a time.
class InFlight {
public:
    // Held by the work while it lasts; copies share one hold, which ends with the last of them.
    using Hold = std::shared_ptr<void>;

    // Taken before the work is handed on, so a wait that starts once the call returns sees it.
    Hold hold() {
        std::lock_guard guard(count_->lock);
        count_->running++;
        return Hold(nullptr, [count = count_](void*) {
            std::lock_guard guard(count->lock);
            if (--count->running == 0)
                count->idle.notify_all();
        });
    }

    // True once no work holds a piece; false when `limit` passed first.
    bool wait_idle(std::chrono::milliseconds limit) {
        std::unique_lock guard(count_->lock);
        return count_->idle.wait_for(guard, limit, [this] { return count_->running == 0; });
    }

private:
    // Shared with the holds, so work that outlives its owner still ends safely.
    struct Count {
        std::mutex lock;
        std::condition_variable idle;
        size_t running = 0;
    };
    std::shared_ptr<Count> count_ = std::make_shared<Count>();
};
