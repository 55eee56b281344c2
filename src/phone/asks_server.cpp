#include "phone/asks_server.hpp"

#include "core/http_server.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "phone/gateway.hpp"

namespace {

constexpr size_t body_limit = 2 * 1024 * 1024;
constexpr std::string_view route = "/ask/";

struct AsksContext {
    std::string token;
    std::shared_ptr<GatewayShared> phone;
};

// The route, the method and the token are judged from the head, before any of the body is read.
HeadVerdict judge_head(const HttpHead& head, const AsksContext& context) {
    std::string_view target = head.target;
    if (!target.starts_with(route) || target.size() == route.size() ||
        target.substr(route.size()).find('/') != std::string_view::npos)
        return HeadVerdict::answer_now(404);
    if (head.method != "POST")
        return HeadVerdict::answer_now(405);
    if (!constant_time_equal(std::string(target.substr(route.size())), context.token))
        return HeadVerdict::answer_now(403);
    if (!head.header("Content-Type").value_or("").starts_with("application/json"))
        return HeadVerdict::answer_now(415, "Expected request with `Content-Type: application/json`");
    return HeadVerdict::read_body(body_limit);
}

// Phones cannot be connected yet, so no question can be held for one: every accepted request is
// answered with the empty object, which makes no decision.
HttpResponse answer_body(std::string_view body) {
    if (!json_parse_bounded(body))
        return {400, "Failed to parse the request body as JSON", {}};
    return {200, "{}", "application/json"};
}

} // namespace

std::optional<AsksEndpoint> asks_server_start(Runtime& runtime, std::shared_ptr<GatewayShared> phone) {
    AsksEndpoint endpoint;
    endpoint.token = uuid_v4_simple();
    auto context = std::make_shared<AsksContext>(AsksContext{endpoint.token, std::move(phone)});
    HttpHandlers handlers;
    handlers.on_head = [context](const HttpHead& head) { return judge_head(head, *context); };
    handlers.on_body = [](const HttpHead&, std::string body, HttpRespond respond) {
        respond(answer_body(body));
    };
    auto server = HttpServer::start(runtime.io(), "phone: the hook for answers", std::move(handlers));
    if (!server)
        return std::nullopt;
    endpoint.port = (*server)->port();
    return endpoint;
}
