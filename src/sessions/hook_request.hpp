#pragma once

#include "core/json.hpp"

#include <string>
#include <string_view>

struct HookServerOptions;

// What the hook server does with the body of an authorised `POST /hook`: 204 once the event has gone
// through its effects (log, asks, rescan, worker, `hook-event`), 400 when the body is not one JSON value.
int handle_hook_body(std::string_view body, const HookServerOptions& options);

// "hook  <event padded to 16> <session key, 8 characters>[ (external)] cwd=<cwd><details>"
std::string hook_log_line(const Json& payload);
