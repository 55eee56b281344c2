#pragma once

#include "core/http_server.hpp"
#include "phone/store.hpp"

#include <memory>

struct GatewayContext;

// Runs a phone's socket once /ws has admitted it: the handlers of its messages and its end.
WebSocketHandlers phone_socket_session(std::shared_ptr<WebSocket> socket, const GatewayContext& context,
                                       Phone phone);
