/*
 * Hands each sent item to several receivers through one bounded ring, in which items have sequence
 * numbers and each receiver has a cursor. A send stores the item and then runs the wake functions;
 * a receiver takes items from its cursor on, or learns that the ring has moved past it. A paced
 * send that finds a receiver too far behind stores the sender's resume, which a later receive,
 * paced send or receiver destruction collects. Wakes and resumes run after the ring's lock is
 * released, so they can call back into the channel although the mutex is not recursive.
 */
#include "phone/mirror/broadcast.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace {

using Clock = BroadcastChannel::Clock;

struct Reader {
    std::shared_ptr<std::function<void()>> wake;
    uint64_t cursor = 0;      // sequence number of the next item it takes
    Clock::time_point seen{}; // when it last asked for an item
};

} // namespace

struct BroadcastChannel::Ring {
    // The default capacity of 2048 gives a pace_high of 1024 and a pace_low of 512. The floor of 1
    // matters for tiny rings: with a pace_high of 0, a receiver that had read everything would
    // still hold the sender.
    explicit Ring(size_t capacity)
        : capacity(capacity), pace_high(std::max<size_t>(capacity / 2, 1)),
          pace_low(std::max<size_t>(capacity / 4, 1)) {}
    const size_t capacity;
    const size_t pace_high; // behind this many items, a reader holds paced senders
    const size_t pace_low;  // until every reader is within this many
    mutable std::mutex lock;
    std::deque<std::shared_ptr<const GatewayMessage>> items;
    uint64_t first = 0; // sequence number of items.front()
    uint64_t next_key = 1;
    std::map<uint64_t, Reader> readers;
    std::vector<std::function<void()>> held; // the resumes of the senders told to hold

    // A receiver that has read everything has its cursor here, so end() minus a cursor is its lag.
    // Call it with the lock held.
    uint64_t end() const { return first + items.size(); }
    bool counts(const Reader& reader, Clock::time_point now) const { return now - reader.seen < stall_limit; }
    // The senders to resume, when a hold is on and every reader that counts is near enough again.
    std::vector<std::function<void()>> take_resumes(Clock::time_point now) {
        if (held.empty())
            return {};
        for (const auto& [key, reader] : readers)
            if (counts(reader, now) && end() - reader.cursor > pace_low)
                return {};
        // The exchange empties the list, so a stored resume is handed out once at most.
        return std::exchange(held, {});
    }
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
    Reader& reader = ring_->readers[key];
    reader.wake = std::make_shared<std::function<void()>>(std::move(wake));
    reader.cursor = ring_->end();
    // Subscribing starts the stall period, so a new receiver can hold paced senders before its
    // first read.
    reader.seen = Clock::now();
    return std::unique_ptr<Receiver>(new Receiver(ring_, key));
}

size_t BroadcastChannel::receiver_count() const {
    std::lock_guard guard(ring_->lock);
    return ring_->readers.size();
}

uint64_t BroadcastChannel::next_sequence() const {
    std::lock_guard guard(ring_->lock);
    return ring_->end();
}

void BroadcastChannel::send(GatewayMessage message) {
    auto item = std::make_shared<const GatewayMessage>(std::move(message));
    // Shared copies keep a wake function alive if its receiver is destroyed before the loop below,
    // so it can still run after that.
    std::vector<std::shared_ptr<std::function<void()>>> wake;
    std::shared_ptr<const GatewayMessage> dropped; // let go of outside the lock
    {
        std::lock_guard guard(ring_->lock);
        // Nobody would ever read it: a later receiver starts after it.
        if (ring_->readers.empty())
            return;
        ring_->items.push_back(std::move(item));
        if (ring_->items.size() > ring_->capacity) {
            dropped = std::move(ring_->items.front());
            ring_->items.pop_front();
            // Keeps items[0] at sequence first: with capacity 2 and items 5 and 6 stored, pushing
            // 7 drops 5 and makes first 6.
            ring_->first++;
        }
        for (const auto& [key, reader] : ring_->readers)
            wake.push_back(reader.wake);
    }
    for (const auto& waker : wake)
        if (*waker)
            (*waker)();
}

std::optional<Clock::time_point>
BroadcastChannel::send_paced(GatewayMessage message, std::function<void()> resume, Clock::time_point now) {
    send(std::move(message));
    std::vector<std::function<void()>> resumes;
    std::optional<Clock::time_point> until;
    {
        std::lock_guard guard(ring_->lock);
        Ring& ring = *ring_;
        for (const auto& [key, reader] : ring.readers) {
            // With the default ring, a lag of 1024 holds this sender. A lag of 700 does not, yet
            // it keeps earlier senders waiting, since take_resumes wants 512 or less.
            if (!ring.counts(reader, now) || ring.end() - reader.cursor < ring.pace_high)
                continue;
            // Held at most until this reader would count as stalled.
            Clock::time_point limit = reader.seen + stall_limit;
            // The earliest limit wins: readers last seen 30 ms and 80 ms ago give a hold of 20 ms.
            until = until ? std::min(*until, limit) : limit;
        }
        if (until)
            ring.held.push_back(std::move(resume));
        else
            resumes = ring.take_resumes(now);
    }
    for (auto& waiting : resumes)
        waiting();
    return until;
}

BroadcastChannel::Receiver::~Receiver() {
    std::vector<std::function<void()>> resumes;
    {
        std::lock_guard guard(ring_->lock);
        ring_->readers.erase(key_);
        // The departing reader may be the one that held the senders, so it is erased first and
        // only the others are judged.
        resumes = ring_->take_resumes(Clock::now());
    }
    for (auto& waiting : resumes)
        waiting();
}

std::optional<BroadcastChannel::Receiver::Delivery> BroadcastChannel::Receiver::try_receive() {
    auto taken = receive_some(1);
    if (taken.empty())
        return std::nullopt;
    return std::move(taken.front());
}

std::vector<BroadcastChannel::Receiver::Delivery> BroadcastChannel::Receiver::receive_some(size_t limit) {
    std::vector<Delivery> taken;
    std::vector<std::function<void()>> resumes;
    {
        std::lock_guard guard(ring_->lock);
        Ring& ring = *ring_;
        Reader& reader = ring.readers[key_];
        Clock::time_point now = Clock::now();
        // Asking counts as a sign of life even when nothing is waiting.
        reader.seen = now;
        if (reader.cursor < ring.first) {
            // With cursor 10 and first 15, this reports 5 missed and sequence 15, and the cursor
            // moves to the oldest item kept.
            taken.push_back(Delivery{nullptr, ring.first - reader.cursor, ring.first});
            reader.cursor = ring.first;
        } else {
            size_t count = std::min<uint64_t>(limit, ring.end() - reader.cursor);
            taken.reserve(count);
            for (size_t i = 0; i < count; ++i, ++reader.cursor)
                taken.push_back(Delivery{ring.items[reader.cursor - ring.first], 0, reader.cursor});
        }
        resumes = ring.take_resumes(now);
    }
    for (auto& waiting : resumes)
        waiting();
    return taken;
}
