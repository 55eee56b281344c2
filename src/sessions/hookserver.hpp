#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "sessions/hook_channel.hpp"
#include "sessions/hook_endpoint.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Emitter;

inline constexpr std::chrono::milliseconds hook_edit_wait{400};

struct HookServerOptions {
    std::filesystem::path endpoint_path; // endpoint_file()
    HookSender worker;                   // the hook-event worker's channel
    std::shared_ptr<Emitter> emitter;    // receives `hook-event`
    // Settles the phone asks an event makes pointless and keeps the session's last tool call.
    std::function<void(const Json& payload)> asks_on_hook_event;
    // A "Stop" event: pokes the usage rescan, which runs elsewhere; must not wait.
    std::function<void(const Json& payload)> on_stop;
    // How long an editing tool call's hook waits for the worker to take the turn's snapshot first.
    std::chrono::milliseconds edit_wait = hook_edit_wait;
};

// Binds 127.0.0.1 on a free port, writes the endpoint file and starts the thread "hookserver",
// which handles the requests one at a time. The error is the failing step's text ("bind: …").
Result<Endpoint> hook_server_start(HookServerOptions options);

// The session a payload belongs to: `tb_tab` when it is a non-empty text, else a text
// `session_id`, else the empty text.
std::string hook_session_key(const Json& payload);

// The file an editing tool call (Edit, Write, MultiEdit, NotebookEdit) is about to change; a relative
// path is taken inside the payload's `cwd`.
std::optional<std::filesystem::path> hook_touched_file(const Json& payload);
