/*
 * Keeps the gateway's shared state and announces its changes to the phone sockets. Connections,
 * looks, session list, roots and past list each have their own mutex, held just long enough to
 * read or swap the data. JSON is built and messages are sent outside these locks. The setters
 * store a list before they broadcast it, so a socket that reacts to the event by reading the state
 * finds the new value.
 */
#include "phone/shared/gateway_shared.hpp"

#include "core/time.hpp"
#include "phone/mirror/mirror.hpp"

#include <algorithm>

// `mirror` is built from `broadcast`, so `broadcast` has to stay declared before it in the class:
// members are initialised in declaration order.
GatewayShared::GatewayShared(const std::filesystem::path& data_dir)
    : store(data_dir), broadcast(broadcast_capacity), mirror(std::make_shared<ConsoleMirror>(broadcast)) {}

int64_t GatewayShared::now() const { return clock ? clock() : now_ms(); }

void GatewayShared::connection_opened(uint64_t connection, std::string phone_id,
                                      std::function<void()> replace) {
    std::function<void()> replace_oldest;
    {
        std::lock_guard guard(connected_lock_);
        auto oldest = connected_.end();
        size_t held = 0;
        // The map runs by connection number and numbers are handed out rising, so the phone's
        // first match is its oldest socket. The count goes up only for entries of this phone.
        for (auto it = connected_.begin(); it != connected_.end(); ++it)
            if (it->second.phone_id == phone_id && held++ == 0)
                oldest = it;
        // With 8 sockets held, the ninth removes the oldest and the phone stays at 8. `oldest` is
        // valid here, since a count above zero means that a match was found.
        if (held >= sockets_per_phone) {
            replace_oldest = std::move(oldest->second.replace);
            connected_.erase(oldest);
        }
        connected_[connection] = {std::move(phone_id), std::move(replace)};
    }
    // Runs without the lock because a `replace` that leads to connection_closed would otherwise
    // lock the same mutex twice.
    if (replace_oldest)
        replace_oldest();
}

void GatewayShared::connection_closed(uint64_t connection) {
    std::lock_guard guard(connected_lock_);
    // A number that is not in the map is ignored, so a socket already removed as the oldest can
    // still report its own close.
    connected_.erase(connection);
}

std::vector<std::string> GatewayShared::connected_ids() const {
    std::vector<std::string> ids;
    {
        std::lock_guard guard(connected_lock_);
        for (const auto& [connection, entry] : connected_)
            ids.push_back(entry.phone_id);
    }
    std::sort(ids.begin(), ids.end());
    // unique drops only equal neighbours, which is why the sort comes first.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool GatewayShared::set_looking(uint64_t connection,
                                std::optional<std::pair<std::string, std::string>> session_and_name) {
    std::lock_guard guard(looking_lock_);
    auto found = looking_.find(connection);
    // Removes the entry and gives true, or gives false when the connection had none.
    if (!session_and_name)
        return found != looking_.end() && (looking_.erase(found), true);
    // Only the session is compared: a new phone name for the same session is stored below, but the
    // result is false.
    bool changed = found == looking_.end() || found->second.first != session_and_name->first;
    looking_[connection] = std::move(*session_and_name);
    return changed;
}

std::vector<std::pair<std::string, std::string>> GatewayShared::looks() const {
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        std::lock_guard guard(looking_lock_);
        for (const auto& [connection, pair] : looking_)
            pairs.push_back(pair);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

void GatewayShared::set_sessions(const Json& list, std::vector<std::string> roots) {
    {
        std::lock_guard guard(roots_lock_);
        roots_ = std::move(roots);
    }
    // A new text is made for each change and only the pointer is swapped under the lock, so a
    // reader that still holds the former text can finish with it.
    auto text = std::make_shared<const std::string>(json_dump(list));
    {
        std::lock_guard guard(sessions_lock_);
        sessions_json_ = text;
    }
    // The list is already JSON and goes in as it is: "[]" gives {"ev":"sessions","list":[]}.
    if (broadcast.receiver_count() > 0)
        broadcast.send(GatewayMessage::text("{\"ev\":\"sessions\",\"list\":" + *text + "}"));
}

void GatewayShared::set_past(const Json& list) {
    auto text = std::make_shared<const std::string>(json_dump(list));
    {
        std::lock_guard guard(past_lock_);
        past_json_ = text;
    }
    if (broadcast.receiver_count() > 0)
        broadcast.send(GatewayMessage::text("{\"ev\":\"past\",\"list\":" + *text + "}"));
}

std::shared_ptr<const std::string> GatewayShared::sessions_json() const {
    std::lock_guard guard(sessions_lock_);
    return sessions_json_;
}

std::shared_ptr<const std::string> GatewayShared::past_json() const {
    std::lock_guard guard(past_lock_);
    return past_json_;
}

std::vector<std::string> GatewayShared::roots() const {
    std::lock_guard guard(roots_lock_);
    return roots_;
}

void GatewayShared::broadcast_value(const Json& value) {
    if (broadcast.receiver_count() > 0)
        broadcast.send(GatewayMessage::text(json_dump(value)));
}

void phone_broadcast_asks(GatewayShared& shared) {
    if (shared.broadcast.receiver_count() == 0)
        return;
    Json event = {{"ev", "asks"}, {"list", asks_snapshot(shared.asks)}};
    shared.broadcast.send(GatewayMessage::text(json_dump(event)));
}

void asks_hook_event(GatewayShared& shared, const std::string& session, const std::string& event,
                     const std::string& tool_name, const std::string& tool_use_id) {
    // An event that settles no question leaves the list as it was, so nothing is sent.
    if (asks_settle(shared.asks, session, event, tool_name, tool_use_id) > 0)
        phone_broadcast_asks(shared);
}
