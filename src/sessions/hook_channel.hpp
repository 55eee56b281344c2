#pragma once

#include "core/json.hpp"

#include <future>
#include <memory>
#include <optional>
#include <utility>

// One accepted hook event on its way to the hook-event worker.
struct HookMessage {
    Json payload; // as received, `tb_tab` included
    // Present for an editing PreToolUse: the worker sets it once the event is handled, so the hook
    // server can hold Claude Code's edit until the file's state is recorded. Dropping it unset also
    // ends the server's wait.
    std::optional<std::promise<void>> reply;
};

struct HookQueue;
class HookReceiver;

// The sending end of an unbounded channel; copies share it.
class HookSender {
public:
    HookSender() = default;
    // False when the receiver is gone; the message is then dropped.
    bool send(HookMessage message) const;

private:
    friend std::pair<HookSender, HookReceiver> make_hook_channel();
    struct Handle;
    std::shared_ptr<Handle> handle_;
};

class HookReceiver {
public:
    HookReceiver() = default;
    HookReceiver(HookReceiver&&) = default;
    HookReceiver& operator=(HookReceiver&&) = default;
    ~HookReceiver();

    // The next message in sending order; none once every sender is gone and nothing is left.
    std::optional<HookMessage> receive();

private:
    friend std::pair<HookSender, HookReceiver> make_hook_channel();
    std::shared_ptr<HookQueue> queue_;
};

std::pair<HookSender, HookReceiver> make_hook_channel();
