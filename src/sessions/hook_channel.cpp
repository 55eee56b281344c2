/*
 * Passes hook messages between threads through one mutex-guarded queue that both ends share. Each
 * end marks itself gone in that queue when it is destroyed, so a send to a dead receiver fails and
 * a blocked receive wakes once no more can come. Messages already queued are still delivered after
 * the last sender goes.
 */
#include "sessions/hook_channel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

struct HookQueue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<HookMessage> messages;
    bool receiver_alive = true;
    bool senders_alive = true;
};

// Shared by every copy of a sender; when the last copy goes, the receiver learns it.
struct HookSender::Handle {
    std::shared_ptr<HookQueue> queue;
    ~Handle() {
        std::lock_guard guard(queue->lock);
        queue->senders_alive = false;
        queue->changed.notify_all();
    }
};

bool HookSender::send(HookMessage message) const {
    // A default-constructed sender has no channel and reports the same as a gone receiver.
    if (!handle_)
        return false;
    HookQueue& queue = *handle_->queue;
    std::lock_guard guard(queue.lock);
    if (!queue.receiver_alive)
        return false;
    queue.messages.push_back(std::move(message));
    queue.changed.notify_one();
    return true;
}

HookReceiver::~HookReceiver() {
    if (!queue_)
        return;
    // Filled under the lock but destroyed after its release, since dropping a message also breaks
    // its reply promise and wakes whoever waits on it.
    std::deque<HookMessage> dropped;
    {
        std::lock_guard guard(queue_->lock);
        queue_->receiver_alive = false;
        dropped.swap(queue_->messages);
    }
}

std::optional<HookMessage> HookReceiver::receive() {
    if (!queue_)
        return std::nullopt;
    std::unique_lock guard(queue_->lock);
    queue_->changed.wait(guard, [&] { return !queue_->messages.empty() || !queue_->senders_alive; });
    if (queue_->messages.empty())
        return std::nullopt;
    HookMessage message = std::move(queue_->messages.front());
    queue_->messages.pop_front();
    return message;
}

std::pair<HookSender, HookReceiver> make_hook_channel() {
    auto queue = std::make_shared<HookQueue>();
    HookSender sender;
    sender.handle_ = std::make_shared<HookSender::Handle>();
    sender.handle_->queue = queue;
    HookReceiver receiver;
    receiver.queue_ = queue;
    return {std::move(sender), std::move(receiver)};
}
