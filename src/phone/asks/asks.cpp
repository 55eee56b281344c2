/*
 * Holds permission asks until one of several parties ends them, and passes the outcome to the
 * waiting hook request. ask_from_hook enters an ask and returns the receiving end of its channel;
 * ask_answer, asks_settle and asks_remove each take the ask out of the map under the pending lock,
 * so just one of them gets it. Values are sent, and channels closed, after that lock is released,
 * because the waiter's callback runs on the sending thread and may call back in here.
 */
#include "phone/asks/asks.hpp"

#include "phone/asks/asks_item.hpp"

#include <utility>

namespace {

bool ends_turn(const std::string& event) {
    return event == "Stop" || event == "SessionEnd" || event == "UserPromptSubmit";
}

// The asks of that session that the event makes pointless.
std::vector<uint64_t> session_asks_matching(const std::map<uint64_t, PendingAsk>& pending,
                                            const std::string& session, const std::string& event,
                                            const std::string& tool_use_id) {
    // Asks without a known tool call have an empty id; without the last test, a tool event with an
    // empty id would settle all of those in the session.
    bool after_tool = (event == "PostToolUse" || event == "PostToolUseFailure") && !tool_use_id.empty();
    // Ids are collected first because the caller extracts the entries, which must not happen while
    // the map is being walked.
    std::vector<uint64_t> ids;
    for (const auto& [id, ask] : pending)
        if (ask.session == session && (ends_turn(event) || (after_tool && ask.tool_use_id == tool_use_id)))
            ids.push_back(id);
    return ids;
}

} // namespace

// Whichever of deliver and receive comes second makes the callback, with lock_ already released.
// Later deliveries are dropped.
void AskChannel::deliver(std::optional<Json> value) {
    Receive waiting;
    {
        std::lock_guard guard(lock_);
        if (delivered_)
            return;
        delivered_ = true;
        if (!receive_) {
            value_ = std::move(value);
            return;
        }
        waiting = std::move(receive_);
    }
    waiting(std::move(value));
}

void AskChannel::receive(Receive receive) {
    std::optional<Json> value;
    {
        std::lock_guard guard(lock_);
        if (!delivered_) {
            // There is room for one waiter: another call before the delivery replaces this
            // callback.
            receive_ = std::move(receive);
            return;
        }
        value = std::move(value_);
    }
    receive(std::move(value));
}

// After a send or a move channel_ is null, so only an ask dropped unanswered delivers "none".
AskReplyTo::~AskReplyTo() {
    if (channel_)
        channel_->deliver(std::nullopt);
}

void AskReplyTo::send(Json value) {
    // Moving the pointer out makes a second send do nothing and leaves the destructor nothing to
    // close.
    if (auto channel = std::move(channel_))
        channel->deliver(std::move(value));
}

std::optional<PendingAsks::Made> ask_from_hook(PendingAsks& asks, const std::string& session, Json payload) {
    {
        std::lock_guard guard(asks.pending_lock_);
        if (asks.pending_.size() + asks.places_taken_ >= PendingAsks::capacity)
            return std::nullopt;
        // The place is reserved here and given back when the ask is entered, since the lock is
        // free in between. With 30 asks pending and 2 being made, the next one is refused.
        asks.places_taken_++;
    }
    uint64_t id = asks.next_id_.fetch_add(1) + 1;
    std::string tool_name = ask_text_field(payload, "tool_name");
    std::string tool_use_id;
    {
        // The ask is tied to the session's last announced tool call only if the tool names match.
        // Otherwise its id stays empty, and of the hook events only those that end the turn settle
        // it.
        std::lock_guard guard(asks.last_tool_lock_);
        auto last = asks.last_tool_.find(session);
        if (last != asks.last_tool_.end() && last->second.tool_name == tool_name)
            tool_use_id = last->second.tool_use_id;
    }
    // Built before the payload is moved into the ask below.
    Json item = ask_item(id, session, payload);
    auto channel = std::make_shared<AskChannel>();
    PendingAsk ask{session, std::move(tool_use_id), std::move(item), std::move(payload), AskReplyTo(channel)};
    {
        std::lock_guard guard(asks.pending_lock_);
        asks.places_taken_--;
        asks.pending_.emplace(id, std::move(ask));
    }
    return PendingAsks::Made{id, std::move(channel)};
}

bool asks_remove(PendingAsks& asks, uint64_t id) {
    std::map<uint64_t, PendingAsk>::node_type removed;
    {
        std::lock_guard guard(asks.pending_lock_);
        removed = asks.pending_.extract(id);
    }
    return !removed.empty(); // its channel closes here, outside the lock
}

std::vector<Json> asks_snapshot(const PendingAsks& asks) {
    std::vector<Json> items;
    std::lock_guard guard(asks.pending_lock_);
    for (const auto& [id, ask] : asks.pending_)
        items.push_back(ask.item);
    return items;
}

std::optional<std::string> ask_answer(PendingAsks& asks, uint64_t id, const Json& args) {
    std::map<uint64_t, PendingAsk>::node_type removed;
    {
        // Extracting under the lock decides the race with a settling event or an ending request:
        // the loser finds nothing and sends nothing.
        std::lock_guard guard(asks.pending_lock_);
        removed = asks.pending_.extract(id);
    }
    if (removed.empty())
        return std::nullopt;
    PendingAsk& ask = removed.mapped();
    ask.reply_to.send(ask_reply(ask.payload, args));
    return ask.session;
}

size_t asks_settle(PendingAsks& asks, const std::string& session, const std::string& event,
                   const std::string& tool_name, const std::string& tool_use_id) {
    if (event == "PreToolUse") {
        // A call without an id is not noted, so an earlier one stays in place.
        if (!tool_use_id.empty()) {
            std::lock_guard guard(asks.last_tool_lock_);
            asks.last_tool_[session] = LastToolCall{tool_name, tool_use_id};
        }
        return 0;
    }
    std::vector<PendingAsk> settled;
    {
        std::lock_guard guard(asks.pending_lock_);
        for (uint64_t id : session_asks_matching(asks.pending_, session, event, tool_use_id))
            settled.push_back(std::move(asks.pending_.extract(id).mapped()));
        // UserPromptSubmit settles asks too but keeps the last tool call. The second lock is taken
        // inside the first here, which is what fixes the lock order.
        if (event == "Stop" || event == "SessionEnd") {
            std::lock_guard last_guard(asks.last_tool_lock_);
            asks.last_tool_.erase(session);
        }
    }
    // Sent outside the lock: a waiting request takes it again to end its ask.
    for (PendingAsk& ask : settled)
        ask.reply_to.send(Json::object());
    return settled.size();
}
