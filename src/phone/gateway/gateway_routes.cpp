// The gateway's HTTP front: the Host guard around every request, the four routes and the phone web
// app's files for every other path.
#include "phone/gateway/gateway_routes.hpp"

#include "config/app_config.hpp"
#include "core/applog.hpp"
#include "core/text.hpp"
#include "phone/pairing/cookies.hpp"
#include "phone/pairing/pairing.hpp"
#include "phone/shared/gateway_shared.hpp"
#include "phone/shared/host.hpp"
#include "phone/socket/ws_session.hpp"

#include <utility>

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace {

// Scripts fall under default-src, so inline ones are blocked while inline styles are allowed. No
// other page may frame the app.
constexpr std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

HttpResponse json_response(int status, const Json& body) {
    return {status, json_dump(body), "application/json", {}};
}

HttpResponse empty_response(int status) { return {status, {}, {}, {}}; }

// Cuts the query: "/ws?x=1" gives "/ws", and a target without '?' is returned whole. The result is
// a view into the head and must not outlive it.
std::string_view request_path(const HttpHead& head) {
    std::string_view target = head.target;
    return target.substr(0, target.find('?'));
}

// "application/json", or another "application/…+json" type, parameters allowed.
bool json_content_type(const HttpHead& head) {
    // "Application/JSON; charset=utf-8" becomes "application/json" here; only the part before the
    // first ';' counts.
    std::string type =
        to_lower_ascii(trim(split(std::string(head.header("Content-Type").value_or("")), ';')[0]));
    return type == "application/json" || (type.starts_with("application/") && type.ends_with("+json"));
}

HeadVerdict answer_now(HttpResponse response) {
    HeadVerdict verdict;
    verdict.answer = std::move(response);
    return verdict;
}

HeadVerdict gateway_hello(const GatewayContext& context, const HttpHead& head) {
    // Every refusal reads as not paired; its effects (an absent phone removed) still happen.
    auto phone = context.shared->store.from_cookie(head, context.shared->now());
    // `phone` starts as null so that the key is present for an unpaired caller too; the status is
    // 200 either way.
    Json body = {{"pc", context.host->host_computer_name()},
                 {"version", generate_context().version},
                 {"paired", phone.has_value()},
                 {"phone", nullptr}};
    if (phone)
        body["phone"] = {{"name", phone->name}, {"level", phone_level_name(phone->level)}};
    return answer_now(json_response(200, body));
}

// The head step of pairing: a wrong content type is refused before the body is read, and
// gateway_pair runs later on the parsed JSON.
HeadVerdict read_json_body(const GatewayContext&, const HttpHead& head) {
    if (!json_content_type(head))
        return HeadVerdict::answer_now(415, "Expected request with `Content-Type: application/json`");
    return HeadVerdict::read_body(gateway_body_limit);
}

// A body that is no object, a missing key and a value of another type all give an empty string:
// {"code": 123} reads as no code, and nothing throws.
std::string body_text(const Json& body, const char* key) {
    if (!body.is_object())
        return {};
    auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

HttpResponse gateway_pair(const GatewayContext& context, const HttpHead& head, const Json& body) {
    // Tested before the store is asked, so a request from a foreign page never reaches the pairing
    // code check.
    if (!gateway_origin_allowed(context, head))
        return empty_response(403);
    auto paired =
        context.shared->store.pair(body_text(body, "code"), body_text(body, "name"), context.shared->now());
    if (!paired) {
        log_warn("phone: pairing refused (" + paired.error().log_name() + ")");
        // The wrong try that starts a lockout: the Phone panel says so where the code is shown.
        if (paired.error().kind() == PhoneRefusal::Kind::WrongCode &&
            context.shared->store.pair_locked_until(context.shared->now()))
            context.host->host_changed();
        return gateway_refusal_response(paired.error());
    }
    const Phone& phone = paired->phone;
    std::string level(phone_level_name(phone.level));
    // Logs the level with a capital first letter: "reply" is written as "Reply".
    log_info("phone: paired \"" + phone.name + "\" (" + phone.id + "), level " +
             to_upper_ascii(level.substr(0, 1)) + level.substr(1));
    context.host->host_changed();
    HttpResponse response = json_response(
        200, {{"name", phone.name}, {"level", level}, {"pc", context.host->host_computer_name()}});
    // The session cookie travels only in this header; the JSON body does not repeat it.
    response.headers.emplace_back("Set-Cookie",
                                  session_cookie_header(head, paired->cookie, cookie_lifetime_seconds));
    return response;
}

// Leaving without a valid cookie still answers ok and clears the cookie, so a repeated call does
// no harm.
HeadVerdict gateway_leave(const GatewayContext& context, const HttpHead& head) {
    if (!gateway_origin_allowed(context, head))
        return HeadVerdict::answer_now(403);
    if (auto phone = context.shared->store.from_cookie(head, context.shared->now())) {
        // The record goes before the close message is sent, so a phone that reconnects on that
        // message is no longer found in the store.
        context.shared->store.remove(phone->id);
        context.shared->broadcast.send(GatewayMessage::close(phone->id, "removed"));
        log_info("phone: \"" + phone->name + "\" disconnected itself");
        context.host->host_changed();
    }
    HttpResponse response = json_response(200, {{"ok", true}});
    response.headers.emplace_back("Set-Cookie", session_cookie_header(head, "", 0));
    return answer_now(std::move(response));
}

// The phone's address on the tailnet from X-Forwarded-For, when Tailscale gave it.
std::optional<std::string> tailnet_address(const HttpHead& head) {
    std::string_view forwarded = head.header_text("X-Forwarded-For");
    // The header may list several hops separated by commas; only the first one is used, or the
    // whole text when there is no comma.
    std::string first = trim(forwarded.substr(0, forwarded.find(',')));
    boost::system::error_code ec;
    // The overload with an error code reports text that is no address instead of throwing.
    auto address = boost::asio::ip::make_address(first, ec);
    if (ec || first.empty())
        return std::nullopt;
    if (address.is_v4()) {
        auto bytes = address.to_v4().to_bytes();
        // The mask keeps the top two bits of the second byte, which accepts 64 to 127: 101 & 0xC0
        // is 64 and passes, 128 & 0xC0 is 128 and fails.
        if (bytes[0] == 100 && (bytes[1] & 0xC0) == 64)
            return address.to_string();
        return std::nullopt;
    }
    auto bytes = address.to_v6().to_bytes();
    const unsigned char prefix[6] = {0xfd, 0x7a, 0x11, 0x5c, 0xa1, 0xe0};
    // The first 48 bits must match. An address with a zone is refused, since its text form would
    // carry the zone as well.
    if (std::equal(prefix, prefix + 6, bytes.begin()) && address.to_v6().scope_id() == 0)
        return address.to_string();
    return std::nullopt;
}

void note_tailnet_address(const GatewayContext& context, const Phone& phone, const HttpHead& head) {
    auto address = tailnet_address(head);
    // An unchanged address stops here, so a phone that reconnects from the same place causes
    // neither a store write nor another log line.
    if (!address || phone.tail_ip == address)
        return;
    context.shared->store.update(phone.id, [&](Phone& stored) { stored.tail_ip = *address; });
    log_info("phone: \"" + phone.name +
             "\" is known on Tailscale now: its notifications stop while it is off it");
}

HeadVerdict gateway_ws_upgrade(const GatewayContext& context, const HttpHead& head) {
    if (!head.websocket_upgrade)
        return HeadVerdict::answer_now(426);
    // Browsers let any page open a WebSocket to another site and may attach that site's cookies,
    // so the cookie alone does not show that the app's own page is asking.
    if (!gateway_origin_allowed(context, head)) {
        log_warn("phone: refused a socket that did not come from the phone app's page");
        return HeadVerdict::answer_now(403);
    }
    auto phone = context.shared->store.from_cookie(head, context.shared->now());
    if (!phone)
        return answer_now(gateway_refusal_response(phone.error()));
    note_tailnet_address(context, *phone, head);
    // The phone is copied into the callback because the local result is gone by the time the
    // socket opens.
    return HeadVerdict::upgrade([&context, phone = *phone](std::shared_ptr<WebSocket> socket) {
        return phone_socket_session(std::move(socket), context, phone);
    });
}

// Any other path and method: a file of the phone web app, or 404.
HeadVerdict gateway_static_files(const GatewayContext& context, const HttpHead& head) {
    std::string_view path = request_path(head);
    // "/" becomes empty and gives phone.html, while "//assets/app.js" becomes "assets/app.js",
    // since asset names carry no leading slash.
    while (path.starts_with('/'))
        path.remove_prefix(1);
    std::string name = path.empty() ? "phone.html" : std::string(path);
    // Refuses ".." anywhere in the name, even inside a file name such as "a..b.js", and the
    // backslash, which Windows takes as a path separator.
    if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos)
        return HeadVerdict::answer_now(404);
    auto asset = context.host->host_asset(name);
    if (!asset)
        return HeadVerdict::answer_now(404);
    // A control character such as a line break would corrupt the response header, so such a type
    // is replaced by a neutral one. The cast matters where char is signed: bytes above 127 would
    // be negative and fail the test.
    bool valid_type = std::all_of(asset->mime.begin(), asset->mime.end(), [](char c) {
        return c == '\t' || (static_cast<unsigned char>(c) >= 32 && c != 127);
    });
    HttpResponse response{
        200, std::move(asset->bytes), valid_type ? asset->mime : "application/octet-stream", {}};
    // Files under assets/ may be cached for 365 days (31536000 seconds) without asking again, so
    // changed content there needs a new name. Everything else is checked with the server before
    // reuse.
    response.headers = {
        {"Cache-Control", name.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"}};
    if (response.content_type.starts_with("text/html"))
        response.headers.emplace_back("Content-Security-Policy", content_security_policy);
    return answer_now(std::move(response));
}

// A row without a fourth entry leaves on_body null, so its head function must answer or upgrade by
// itself.
const GatewayRoute routes[] = {
    {"/api/hello", "GET", gateway_hello},
    {"/api/pair", "POST", read_json_body, gateway_pair},
    {"/api/leave", "POST", gateway_leave},
    {"/ws", "GET", gateway_ws_upgrade},
};

const GatewayRoute* find_route(std::string_view path) {
    for (const GatewayRoute& route : routes)
        if (route.path == path)
            return &route;
    return nullptr;
}

HeadVerdict judge_head(const GatewayContext& context, const HttpHead& head) {
    // Comes before the route lookup so that the static files are guarded as well.
    if (!gateway_host_allowed(context, head.header_text("Host"))) {
        log_warn("phone: refused a request made for a name that is not this computer's");
        return HeadVerdict::answer_now(421);
    }
    const GatewayRoute* route = find_route(request_path(head));
    if (!route)
        return gateway_static_files(context, head);
    if (head.method != route->method)
        return HeadVerdict::answer_now(405);
    return route->on_head(context, head);
}

// Runs after the head step has asked for the body. The route is looked up again because only the
// head and the text arrive here; a route without on_body gets 404 instead of a call through a null
// pointer.
HttpResponse answer_body(const GatewayContext& context, const HttpHead& head, std::string_view text) {
    const GatewayRoute* route = find_route(request_path(head));
    if (!route || !route->on_body)
        return empty_response(404);
    auto body = json_parse_bounded(text);
    if (!body)
        return {400, "Failed to parse the request body as JSON: " + body.error(), "text/plain", {}};
    return route->on_body(context, head, *body);
}

} // namespace

std::span<const GatewayRoute> gateway_routes() { return routes; }

HttpResponse gateway_refusal_response(const PhoneRefusal& refusal) {
    return json_response(refusal.status(), {{"error", refusal.text()}});
}

// Both handlers hold the context, which keeps it alive as long as the server keeps them. Unlike a
// held question, a body is answered before on_body returns.
HttpHandlers gateway_handlers(std::shared_ptr<GatewayContext> context) {
    HttpHandlers handlers;
    handlers.on_head = [context](const HttpHead& head) { return judge_head(*context, head); };
    handlers.on_body = [context](const HttpHead& head, std::string body, HttpRespond respond) {
        respond(answer_body(*context, head, body));
    };
    return handlers;
}
