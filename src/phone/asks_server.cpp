#include <utility>

#include "phone/asks_server.hpp"

#include "core/applog.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "phone/store.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t body_limit = 2 * 1024 * 1024;
constexpr std::string_view route = "/ask/";

struct AsksContext {
    std::string token;
    std::shared_ptr<PhoneState> phone;
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response reply(const Request& request, http::status status, std::string body = {}, bool json = false) {
    Response response(status, request.version());
    if (json)
        response.set(http::field::content_type, "application/json");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

// Phones cannot be connected yet, so no question can be held for one: every accepted request is
// answered with the empty object, which makes no decision.
Response handle(const Request& request, const AsksContext& context) {
    std::string_view target(request.target().data(), request.target().size());
    if (!target.starts_with(route) || target.size() == route.size() ||
        target.substr(route.size()).find('/') != std::string_view::npos)
        return reply(request, http::status::not_found);
    if (request.method() != http::verb::post)
        return reply(request, http::status::method_not_allowed);
    auto type = request[http::field::content_type];
    if (!std::string_view(type.data(), type.size()).starts_with("application/json"))
        return reply(request, http::status::unsupported_media_type,
                     "Expected request with `Content-Type: application/json`");
    if (!json_parse(request.body()))
        return reply(request, http::status::bad_request, "Failed to parse the request body as JSON");
    if (!constant_time_equal(std::string(target.substr(route.size())), context.token))
        return reply(request, http::status::forbidden);
    return reply(request, http::status::ok, "{}", true);
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<AsksContext> context)
        : stream_(std::move(socket)), context_(std::move(context)) {}

    void read_next() {
        parser_.emplace();
        parser_->body_limit(body_limit);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (ec == http::error::body_limit) {
                                 Request request;
                                 self->send(reply(request, http::status::payload_too_large));
                                 return;
                             }
                             if (ec)
                                 return;
                             self->send(handle(self->parser_->get(), *self->context_));
                         });
    }

private:
    void send(Response response) {
        auto shared = std::make_shared<Response>(std::move(response));
        http::async_write(stream_, *shared,
                          [self = shared_from_this(), shared](beast::error_code ec, size_t) {
                              if (!ec && shared->keep_alive())
                                  self->read_next();
                          });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<AsksContext> context_;
};

void accept_next(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<AsksContext> context) {
    acceptor->async_accept([acceptor, context](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (ec) {
            log_warn("phone: the hook for answers stopped: " + ec.message());
            return;
        }
        std::make_shared<Connection>(std::move(socket), context)->read_next();
        accept_next(acceptor, context);
    });
}

} // namespace

std::optional<AsksEndpoint> asks_server_start(Runtime& runtime, std::shared_ptr<PhoneState> phone) {
    auto acceptor = std::make_shared<tcp::acceptor>(runtime.io());
    beast::error_code ec;
    acceptor->open(tcp::v4(), ec);
    if (!ec)
        acceptor->bind({asio::ip::make_address_v4("127.0.0.1"), 0}, ec);
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (!ec)
        acceptor->non_blocking(true, ec);
    if (ec)
        return std::nullopt;
    AsksEndpoint endpoint;
    endpoint.port = acceptor->local_endpoint().port();
    endpoint.token = uuid_v4_simple();
    auto context = std::make_shared<AsksContext>(AsksContext{endpoint.token, std::move(phone)});
    accept_next(acceptor, context);
    return endpoint;
}
