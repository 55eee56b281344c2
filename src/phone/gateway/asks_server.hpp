#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class GatewayShared;
class Runtime;

struct AsksEndpoint {
    uint16_t port = 0;
    std::string token; // 32 lower-case hex digits, new at every start; never logged
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/ask/" + token; }
};

struct AsksServerOptions {
    // How long a question waits for a phone: 30 seconds less than the hook's own time-out.
    std::chrono::milliseconds deadline{570000};
};

// Binds 127.0.0.1 on a free port and serves Claude Code's PermissionRequest hook there on the runtime.
// None when the port cannot be opened. A question no phone can answer gets {} at once, which leaves
// the decision to the console; one that a phone can answer waits for the phone, the console or the
// deadline.
std::optional<AsksEndpoint> asks_server_start(Runtime& runtime, std::shared_ptr<GatewayShared> phone,
                                              AsksServerOptions options = {});

// True while the gateway serves and a phone of level "reply" or "full" is connected.
bool asks_phone_can_answer(const GatewayShared& phone);
