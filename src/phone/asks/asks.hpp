#pragma once

// Claude Code's permission questions held for phones: each waits here until a phone answers it, the
// console settles it (a hook event) or its hook request ends. Whoever removes an ask first decides
// what Claude Code receives. Lock order: the pending lock before the last-tool lock.

#include "core/json.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One ask's answer: one JSON value, or none when the ask ended without one. The first delivery
// counts; a value that comes before anybody waits is kept for the waiter.
class AskChannel {
public:
    using Receive = std::function<void(std::optional<Json>)>;
    void deliver(std::optional<Json> value);
    // `receive` runs once, on the thread that delivers (at once when a value came already).
    void receive(Receive receive);

private:
    std::mutex lock_;
    bool delivered_ = false;
    std::optional<Json> value_;
    Receive receive_;
};

// The sending end kept with an ask: dropped without a value, it closes the channel.
class AskReplyTo {
public:
    explicit AskReplyTo(std::shared_ptr<AskChannel> channel) : channel_(std::move(channel)) {}
    AskReplyTo(AskReplyTo&&) = default;
    AskReplyTo& operator=(AskReplyTo&&) = default;
    ~AskReplyTo();
    void send(Json value);

private:
    std::shared_ptr<AskChannel> channel_;
};

struct PendingAsk {
    std::string session;     // the session key: the console's tab id, else Claude Code's session id
    std::string tool_use_id; // the tool call it belongs to, when the session announced it
    Json item;               // what phones are shown
    Json payload;            // the PermissionRequest as received
    AskReplyTo reply_to;
};

struct LastToolCall {
    std::string tool_name;
    std::string tool_use_id; // never empty
};

class PendingAsks {
public:
    static constexpr size_t capacity = 32;

    struct Made {
        uint64_t id = 0;
        std::shared_ptr<AskChannel> answer;
    };

    friend std::optional<Made> ask_from_hook(PendingAsks& asks, const std::string& session, Json payload);
    friend bool asks_remove(PendingAsks& asks, uint64_t id);
    friend std::vector<Json> asks_snapshot(const PendingAsks& asks);
    friend std::optional<std::string> ask_answer(PendingAsks& asks, uint64_t id, const Json& args);
    friend size_t asks_settle(PendingAsks& asks, const std::string& session, const std::string& event,
                              const std::string& tool_name, const std::string& tool_use_id);

private:
    mutable std::mutex pending_lock_;
    std::map<uint64_t, PendingAsk> pending_;
    size_t places_taken_ = 0; // by asks being made, so that concurrent requests cannot pass the capacity
    std::mutex last_tool_lock_;
    std::map<std::string, LastToolCall> last_tool_;
    std::atomic<uint64_t> next_id_{0};
};

// A new ask with the next id, or none when `capacity` asks are pending (no id is taken then).
std::optional<PendingAsks::Made> ask_from_hook(PendingAsks& asks, const std::string& session, Json payload);
// True when the ask was pending and is now gone.
bool asks_remove(PendingAsks& asks, uint64_t id);
// The items of the pending asks, lowest id first.
std::vector<Json> asks_snapshot(const PendingAsks& asks);
// Sends Claude Code the reply for a phone's answer; the ask's session key, or none when it was not
// pending (answered already, settled or ended).
std::optional<std::string> ask_answer(PendingAsks& asks, uint64_t id, const Json& args);
// One hook event: "PreToolUse" notes the session's tool call; the events that settle asks answer
// them {} and the number settled is returned.
size_t asks_settle(PendingAsks& asks, const std::string& session, const std::string& event,
                   const std::string& tool_name, const std::string& tool_use_id);
