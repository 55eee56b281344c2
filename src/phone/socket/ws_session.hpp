#pragma once

#include "core/http_server.hpp"
#include "phone/pairing/store.hpp"

#include <memory>

struct GatewayContext;

// Runs a phone's socket once /ws has admitted it: the first messages, then one fair loop over the
// broadcast, the relayed answers and the phone's commands, and the clean-up at its end.
WebSocketHandlers phone_socket_session(std::shared_ptr<WebSocket> socket, const GatewayContext& context,
                                       Phone phone);
