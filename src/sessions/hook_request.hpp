#pragma once

#include "core/json.hpp"

#include <optional>
#include <string>
#include <string_view>

struct HookServerOptions;

// What the hook server does with the body of an authorised `POST /hook`: 204 once the event has gone
// through its effects (log, asks, rescan, worker, `hook-event`), 400 when the body is not one JSON value.
int handle_hook_body(std::string_view body, const HookServerOptions& options);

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
