#pragma once

#include "core/result.hpp"
#include "sessions/hook_endpoint.hpp"
#include "sessions/hook_request.hpp"

// Binds 127.0.0.1 on a free port, writes the endpoint file and starts the thread "hookserver",
// which handles the requests one at a time. The error is the failing step's text ("bind: …").
Result<Endpoint> hook_server_start(HookServerOptions options);
