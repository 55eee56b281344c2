#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <functional>
#include <string>
#include <string_view>

// The host's answer to one relayed phone command: a JSON value, or one sentence the phone shows.
// Called exactly once, from any thread, also from inside the request call itself.
using PhoneAnswer = std::function<void(Result<Json>)>;

// What answers the phone commands that the gateway does not answer itself: the command word, its
// arguments (always a JSON object; for `push_test` `phone` is the asking phone's id) and where the
// answer goes. It returns at once: work that blocks goes to the runtime's blocking pool, and a request
// that waits for the desktop window holds no thread meanwhile. The application installs one
// (`AppState::phone_requests`); the gateway reaches it through `PhoneHost::host_request`.
using PhoneRequestHandler = std::function<void(const std::string& cmd, Json args, PhoneAnswer answer)>;

inline constexpr std::string_view phone_refused_text = "That cannot be done from a phone.";

// The handler while no dispatcher is installed: every word is refused with phone_refused_text.
void phone_request_refused(const std::string& cmd, Json args, PhoneAnswer answer);
