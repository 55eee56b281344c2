#pragma once

#include "core/http_server.hpp"
#include "phone/pairing/store.hpp"
#include "phone/shared/gateway_context.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// One route: an exact path and its method. A route that reads a JSON body answers in `on_body`; one
// that does not answers (or upgrades) in `on_head`. Every route sits behind the Host guard.
struct GatewayRoute {
    std::string_view path;
    std::string_view method;
    HeadVerdict (*on_head)(const GatewayContext& context, const HttpHead& head);
    HttpResponse (*on_body)(const GatewayContext& context, const HttpHead& head, const Json& body) = nullptr;
};

std::span<const GatewayRoute> gateway_routes();

// The server's handlers: the Host guard, the routes above (405 for another method), and the phone
// web app's files for every other path.
HttpHandlers gateway_handlers(std::shared_ptr<GatewayContext> context);

// The largest WebSocket message (and frame) a phone may send.
constexpr size_t ws_max_message = 9437184;
// The largest request body any route reads.
constexpr size_t gateway_body_limit = 2 * 1024 * 1024;

// The Host test: "127.0.0.1:{port}", "localhost:{port}", "[::1]:{port}" or the stored address's
// name, compared without letter case.
bool gateway_host_allowed(const GatewayContext& context, std::string_view value);
// The Origin header's host part passes the Host test.
bool gateway_origin_allowed(const GatewayContext& context, const HttpHead& head);
HttpResponse gateway_refusal_response(const PhoneRefusal& refusal);
