/*
 * Passes messages from senders to any number of receivers through a bounded queue guarded by one
 * mutex. send appends a message, drops the oldest one when the queue is full and calls the
 * receivers' wakers; each receiver then pulls at its own pace with try_receive and is told how
 * many messages it missed.
 */
#include "phone/broadcast.hpp"

#include <map>

// A message with sequence number s sits at items[s - first], so `first` must advance with every
// removal from the front.
struct BroadcastChannel::Ring {
    explicit Ring(size_t capacity) : capacity(capacity) {}
    const size_t capacity;
    mutable std::mutex lock;
    std::deque<std::shared_ptr<const GatewayMessage>> items;
    uint64_t first = 0; // sequence number of items.front()
    uint64_t next_key = 1;
    // Holds one entry per live receiver, even when its function is empty, because the map's size
    // is the receiver count.
    std::map<uint64_t, std::shared_ptr<std::function<void()>>> wakers;
};

GatewayMessage GatewayMessage::console(std::shared_ptr<const std::string> tab,
                                       std::shared_ptr<const std::string> bytes) {
    return {Kind::Console, std::move(tab), std::move(bytes)};
}

GatewayMessage GatewayMessage::text(std::string event) {
    return {Kind::Text, nullptr, std::make_shared<const std::string>(std::move(event))};
}

GatewayMessage GatewayMessage::close(std::optional<std::string> phone_id, std::string reason) {
    return {Kind::Close, phone_id ? std::make_shared<const std::string>(std::move(*phone_id)) : nullptr,
            std::make_shared<const std::string>(std::move(reason))};
}

BroadcastChannel::BroadcastChannel(size_t capacity)
    : ring_(std::make_shared<Ring>(std::max<size_t>(capacity, 1))) {}

std::unique_ptr<BroadcastChannel::Receiver> BroadcastChannel::subscribe(std::function<void()> wake) {
    std::lock_guard guard(ring_->lock);
    uint64_t key = ring_->next_key++;
    ring_->wakers[key] = std::make_shared<std::function<void()>>(std::move(wake));
    // The cursor starts past the newest message, so a receiver gets only what is sent after it
    // subscribed.
    return std::unique_ptr<Receiver>(new Receiver(ring_, ring_->first + ring_->items.size(), key));
}

size_t BroadcastChannel::receiver_count() const {
    std::lock_guard guard(ring_->lock);
    return ring_->wakers.size();
}

void BroadcastChannel::send(GatewayMessage message) {
    auto item = std::make_shared<const GatewayMessage>(std::move(message));
    // Wakers are collected under the lock and called after its release, so a waker may call
    // try_receive, which takes the same lock.
    std::vector<std::shared_ptr<std::function<void()>>> wake;
    {
        std::lock_guard guard(ring_->lock);
        // Nobody would ever read it: a later receiver starts after it.
        if (ring_->wakers.empty())
            return;
        ring_->items.push_back(std::move(item));
        if (ring_->items.size() > ring_->capacity) {
            ring_->items.pop_front();
            ring_->first++;
        }
        for (const auto& [key, waker] : ring_->wakers)
            wake.push_back(waker);
    }
    for (const auto& waker : wake)
        if (*waker)
            (*waker)();
}

BroadcastChannel::Receiver::~Receiver() {
    std::lock_guard guard(ring_->lock);
    ring_->wakers.erase(key_);
}

std::optional<BroadcastChannel::Receiver::Delivery> BroadcastChannel::Receiver::try_receive() {
    std::lock_guard guard(ring_->lock);
    // With the cursor at 2 and `first` at 5, this reports 3 missed and no message; the next call
    // delivers message 5.
    if (cursor_ < ring_->first) {
        uint64_t missed = ring_->first - cursor_;
        cursor_ = ring_->first;
        return Delivery{nullptr, missed};
    }
    uint64_t end = ring_->first + ring_->items.size();
    if (cursor_ >= end)
        return std::nullopt;
    return Delivery{ring_->items[cursor_++ - ring_->first], 0};
}
