#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One item of the gateway's broadcast channel, shared by every receiver.
struct GatewayMessage {
    enum class Kind { Console, Text, Close };
    Kind kind = Kind::Text;
    // Console: the tab id. Close: the phone id, none for every socket. Text: none.
    std::shared_ptr<const std::string> id;
    // Console: the output bytes. Text: one complete JSON event. Close: the reason ("off", "removed").
    std::shared_ptr<const std::string> data;

    static GatewayMessage console(std::shared_ptr<const std::string> tab,
                                  std::shared_ptr<const std::string> bytes);
    static GatewayMessage text(std::string event);
    static GatewayMessage close(std::optional<std::string> phone_id, std::string reason);
};

// Many senders, one receiver per open phone socket. The channel keeps the last `capacity` items in
// one ring; a receiver that falls further behind skips to the oldest item still kept and learns how
// many it missed. Sending never waits: it takes the ring's lock for a push and then wakes the
// receivers, whose wake functions must not block either (they post to a socket's strand).
//
// Console output is sent paced: while a receiver is half the ring behind, the sender is asked to
// hold (a console then stops reading its program) until every receiver is back within a quarter,
// so a phone that keeps up loses nothing. A receiver that has taken nothing for `stall_limit` holds
// nobody: it falls behind instead. (A socket takes the next item only once its frame is written,
// and a frame holds up to 256 KiB, so a phone slower than about 2.5 MB/s counts as stalled.)
class BroadcastChannel {
    struct Ring;

public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t default_capacity = 2048;
    static constexpr auto stall_limit = std::chrono::milliseconds(100);

    class Receiver {
    public:
        ~Receiver();
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;

        struct Delivery {
            std::shared_ptr<const GatewayMessage> message; // null when `missed` is set
            uint64_t missed = 0;                           // items lost before the next one
            uint64_t sequence = 0;                         // the item's place in the channel
        };
        // The next item, a report of lost items, or none while nothing new was sent.
        std::optional<Delivery> try_receive();
        // The same for up to `limit` items at once, in order, under one turn of the lock; a report
        // of lost items comes alone.
        std::vector<Delivery> receive_some(size_t limit);

    private:
        friend class BroadcastChannel;
        Receiver(std::shared_ptr<Ring> ring, uint64_t key) : ring_(std::move(ring)), key_(key) {}
        std::shared_ptr<Ring> ring_;
        uint64_t key_;
    };

    explicit BroadcastChannel(size_t capacity = default_capacity);

    // A receiver that sees what is sent from now on; `wake` runs after each send, on the sender's thread.
    std::unique_ptr<Receiver> subscribe(std::function<void()> wake);
    size_t receiver_count() const;
    // The place the next item sent will have.
    uint64_t next_sequence() const;
    void send(GatewayMessage message);
    // Sends, and when a receiver is too far behind, the time until which the sender should hold;
    // `resume` is called once all have caught up (it may come before the time, or never when the
    // time passes first). `now` is the clock's, given for tests.
    std::optional<Clock::time_point> send_paced(GatewayMessage message, std::function<void()> resume,
                                                Clock::time_point now = Clock::now());

private:
    std::shared_ptr<Ring> ring_;
};
