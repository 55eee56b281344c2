#pragma once

#include "core/in_flight.hpp"
#include "core/json.hpp"
#include "phone/asks/asks.hpp"
#include "phone/mirror/broadcast.hpp"
#include "phone/pairing/store.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ConsoleMirror;

// The state every part of phone access shares, built at start-up whether or not the gateway runs.
// Each member that changes has its own lock; none of these operations holds two at once.
class GatewayShared {
public:
    static constexpr size_t broadcast_capacity = 2048;
    // Sockets one phone holds at once: a newer one ends the phone's oldest.
    static constexpr size_t sockets_per_phone = 8;

    explicit GatewayShared(const std::filesystem::path& data_dir);

    PhoneStoreHandle store;
    BroadcastChannel broadcast;
    const std::shared_ptr<ConsoleMirror> mirror; // announces on `broadcast`
    // Milliseconds since the Unix epoch, for every time limit of pairing and cookies; tests set it.
    std::function<int64_t()> clock;
    std::atomic<uint64_t> stop_count{0};      // one more at every stop of the gateway
    std::atomic<uint64_t> next_connection{1}; // each phone socket takes its number by fetch-then-add
    std::atomic<bool> serving{false};         // while the gateway's serve task runs
    PendingAsks asks;                         // Claude Code's questions held for phones
    InFlight delayed_enters;                  // the Enter a moment after a phone's message, until typed

    int64_t now() const;

    // Phone sockets: which phone each open connection belongs to, and what it looks at. A socket past
    // the phone's limit makes room: the phone's oldest no longer counts and is told to go through
    // its `replace`, called after the lock is let go.
    void connection_opened(uint64_t connection, std::string phone_id, std::function<void()> replace);
    void connection_closed(uint64_t connection);
    // The phones with an open socket, sorted by bytes, each once.
    std::vector<std::string> connected_ids() const;
    // True when the connection's session changed (an entry came, went, or names another session).
    bool set_looking(uint64_t connection,
                     std::optional<std::pair<std::string, std::string>> session_and_name);
    // (session, phone name) pairs, sorted, each once.
    std::vector<std::pair<std::string, std::string>> looks() const;

    // The desktop's lists: replaced whole and sent to every socket, only when one listens.
    void set_sessions(const Json& list, std::vector<std::string> roots);
    void set_past(const Json& list);
    std::shared_ptr<const std::string> sessions_json() const;
    std::shared_ptr<const std::string> past_json() const;
    std::vector<std::string> roots() const;
    // The value as one Text message to every socket; nothing is built while nobody listens.
    void broadcast_value(const Json& value);

private:
    struct Connected {
        std::string phone_id;
        std::function<void()> replace;
    };
    mutable std::mutex connected_lock_;
    std::map<uint64_t, Connected> connected_; // by connection number: the oldest first
    mutable std::mutex looking_lock_;
    std::map<uint64_t, std::pair<std::string, std::string>> looking_;
    mutable std::mutex sessions_lock_;
    std::shared_ptr<const std::string> sessions_json_ = std::make_shared<const std::string>("[]");
    mutable std::mutex roots_lock_;
    std::vector<std::string> roots_;
    mutable std::mutex past_lock_;
    std::shared_ptr<const std::string> past_json_ = std::make_shared<const std::string>("[]");
};

// {"ev":"asks","list":[...]} to every phone socket; nothing is built while none listens.
void phone_broadcast_asks(GatewayShared& shared);
// The hook server's call for every hook event it accepts, before the event goes on.
void asks_hook_event(GatewayShared& shared, const std::string& session, const std::string& event,
                     const std::string& tool_name, const std::string& tool_use_id);
