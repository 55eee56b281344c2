#pragma once

#include "core/json.hpp"
#include "sessions/hook_channel.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// What the hook server does with the body of an authorised `POST /hook`: 204 once the event has gone
// through its effects (log, asks, rescan, worker, `hook-event`), 400 when the body is not one JSON value.
int handle_hook_body(std::string_view body, const HookServerOptions& options);

// The session a payload belongs to: `tb_tab` when it is a non-empty text, else a text
// `session_id`, else the empty text.
std::string hook_session_key(const Json& payload);

// The file an editing tool call (Edit, Write, MultiEdit, NotebookEdit) is about to change; a relative
// path is taken inside the payload's `cwd`.
std::optional<std::filesystem::path> hook_touched_file(const Json& payload);

// The part of an event the hook-event worker reads, or none for an event it has nothing to do with
// (it handles prompts, stops, session ends and editing tool calls). A tool's output or a written
// file's content never waits in its queue: a storm of events outruns its snapshots.
std::optional<Json> hook_worker_payload(const Json& payload);

// The part of an event the pages read: what sets a session's status and text, what the follow-ups
// need (transcript, edited file, background work), in the event's own order. The tool's output, a
// written file's content and an edit's strings stay here: the page takes every event of a storm.
Json hook_page_payload(const Json& payload);

// "hook  <event padded to 16> <session key, 8 characters>[ (external)] cwd=<cwd><details>"
std::string hook_log_line(const Json& payload);
