/*
 * Turns a permission hook's HTTP request into a question for the phones and keeps the response
 * open until the question ends. judge_head filters on the head alone, then ask_hook_handler parses
 * the body, registers the ask, tells the phones and hands the response to a HeldAsk. That object
 * ends once, and ending it also withdraws an ask that is still pending. Requests that cannot
 * become a question get an empty JSON object or an error at once. Both handlers share one
 * AsksContext, whose token is part of the URL the endpoint reports.
 */
#include <utility>

#include "phone/gateway/asks_server.hpp"

#include "core/applog.hpp"
#include "core/http_server.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "phone/asks/asks.hpp"
#include "phone/asks/asks_item.hpp"
#include "phone/shared/gateway_shared.hpp"

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace asio = boost::asio;

namespace {

constexpr size_t body_limit = 2 * 1024 * 1024;
constexpr std::string_view route = "/ask/";

// Held by shared_ptr in both server handlers, so it lives as long as they do. `io` is not owned:
// the runtime must outlive every request, since each new HeldAsk builds its strand from it.
struct AsksContext {
    std::string token;
    std::shared_ptr<GatewayShared> phone;
    asio::io_context* io = nullptr;
    AsksServerOptions options;
};

HttpResponse json_answer(const Json& value) { return {200, json_dump(value), "application/json"}; }

// The route, the method and the token are judged from the head, before any of the body is read.
HeadVerdict judge_head(const HttpHead& head, const AsksContext& context) {
    // The target is taken whole, query included: "/ask/" alone and "/ask/a/b" get 404, while
    // "/ask/a?x=1" is compared as the token "a?x=1" and gets 403.
    std::string_view target = head.target;
    if (!target.starts_with(route) || target.size() == route.size() ||
        target.substr(route.size()).find('/') != std::string_view::npos)
        return HeadVerdict::answer_now(404);
    if (head.method != "POST")
        return HeadVerdict::answer_now(405);
    // The comparison takes the same time wherever the first difference lies, so the response time
    // does not tell how much of a guess was right.
    if (!constant_time_equal(std::string(target.substr(route.size())), context.token))
        return HeadVerdict::answer_now(403);
    if (!head.header("Content-Type").value_or("").starts_with("application/json"))
        return HeadVerdict::answer_now(415, "Expected request with `Content-Type: application/json`");
    return HeadVerdict::read_body(body_limit);
}

// The console's tab id from the header, unless Claude Code left the variable's name unexpanded.
std::string session_key(const HttpHead& head, const Json& body) {
    std::string_view tab = head.header_text("X-Tallowbrook-Tab");
    if (!tab.empty() && tab.front() != '$')
        return std::string(tab);
    return ask_text_field(body, "session_id");
}

// One question held open: the first of the answer, the deadline and the peer going away ends it.
// Each runs on the ask's own strand.
class HeldAsk : public std::enable_shared_from_this<HeldAsk> {
public:
    HeldAsk(asio::io_context& io, std::shared_ptr<GatewayShared> phone, uint64_t id, HttpRespond respond)
        : strand_(asio::make_strand(io)), timer_(strand_), phone_(std::move(phone)), id_(id),
          respond_(std::move(respond)) {}

    // Needs an owning shared_ptr already in place, so it cannot be called from the constructor.
    // The timer holds only a weak reference; the channel's callback holds a strong one.
    void wait(AskChannel& channel, std::chrono::milliseconds deadline) {
        std::weak_ptr<HeldAsk> weak = weak_from_this();
        timer_.expires_after(deadline);
        timer_.async_wait([weak](const boost::system::error_code& ec) {
            if (auto self = weak.lock(); self && !ec)
                self->end(std::nullopt);
        });
        channel.receive([self = shared_from_this()](std::optional<Json> value) {
            asio::post(self->strand_,
                       [self, value = std::move(value)]() mutable { self->end(std::move(value)); });
        });
    }

    // Clearing respond_ first lets end() withdraw the ask and update the phones without writing to
    // a closed connection. After an earlier end() it changes nothing.
    void peer_gone() {
        asio::post(strand_, [self = shared_from_this()] {
            self->respond_ = nullptr;
            self->end(std::nullopt);
        });
    }

private:
    void end(std::optional<Json> value) {
        if (ended_)
            return;
        // Cancelling cannot recall an expiry that is already queued without an error, so this flag
        // is what makes a late second end harmless. A plain bool is enough because every caller
        // runs on the strand.
        ended_ = true;
        timer_.cancel();
        // Still pending means nobody answered it: the phones must stop showing it.
        if (asks_remove(phone_->asks, id_))
            phone_broadcast_asks(*phone_);
        if (respond_)
            respond_(json_answer(value.value_or(Json::object())));
        // Frees whatever the callback holds, even while the function returned to the server still
        // keeps this object alive.
        respond_ = nullptr;
    }

    // Must stay declared before timer_, which is constructed from it.
    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer timer_;
    std::shared_ptr<GatewayShared> phone_;
    uint64_t id_;
    HttpRespond respond_;
    bool ended_ = false;
};

// Returns what to run when the peer goes away, or nullptr when the response has already been
// given.
std::function<void()> ask_hook_handler(const HttpHead& head, std::string_view body_text,
                                       const AsksContext& context, HttpRespond respond) {
    auto parsed = json_parse_bounded(body_text);
    if (!parsed) {
        respond({400, "Failed to parse the request body as JSON", "text/plain"});
        return nullptr;
    }
    Json body = std::move(*parsed);
    GatewayShared& phone = *context.phone;
    if (ask_text_field(body, "hook_event_name") != "PermissionRequest" || !asks_phone_can_answer(phone)) {
        respond(json_answer(Json::object()));
        return nullptr;
    }
    // Must be read before the next line moves the body away.
    std::string session = session_key(head, body);
    auto made = ask_from_hook(phone.asks, session, std::move(body));
    if (!made) {
        respond(json_answer(Json::object()));
        return nullptr;
    }
    phone_broadcast_asks(phone);
    auto held = std::make_shared<HeldAsk>(*context.io, context.phone, made->id, std::move(respond));
    held->wait(*made->answer, context.options.deadline);
    return [held] { held->peer_gone(); };
}

} // namespace

bool asks_phone_can_answer(const GatewayShared& phone) {
    if (!phone.serving.load())
        return false;
    // A connected id may have no record in the store, so each one is looked up before its level is
    // compared.
    for (const std::string& id : phone.connected_ids())
        if (auto record = phone.store.find(id); record && record->level >= PhoneLevel::Reply)
            return true;
    return false;
}

std::optional<AsksEndpoint> asks_server_start(Runtime& runtime, std::shared_ptr<GatewayShared> phone,
                                              AsksServerOptions options) {
    AsksEndpoint endpoint;
    endpoint.token = uuid_v4_simple();
    auto context =
        std::make_shared<AsksContext>(AsksContext{endpoint.token, std::move(phone), &runtime.io(), options});
    HttpHandlers handlers;
    handlers.on_head = [context](const HttpHead& head) { return judge_head(head, *context); };
    handlers.on_held_body = [context](const HttpHead& head, std::string body, HttpRespond respond) {
        return ask_hook_handler(head, body, *context, std::move(respond));
    };
    auto server = HttpServer::start(runtime.io(), "phone: the hook for answers", std::move(handlers));
    if (!server) {
        log_warn("phone: the hook for answers is not listening: " + server.error());
        return std::nullopt;
    }
    // Known only now, because the system picks the free port during the bind.
    endpoint.port = (*server)->port();
    return endpoint;
}
