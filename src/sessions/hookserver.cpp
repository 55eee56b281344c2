// The hook server's HTTP side. It is the one file here that sees Beast: the handling of an accepted
// event lives in hook_request.cpp.
//
// One thread ("hookserver") runs a private io_context: connections are accepted and read side by side,
// but as the handling runs on that same thread, requests are handled strictly one after another, in
// the order their bodies arrived.
#include <utility>

#include "sessions/hookserver.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/threads.hpp"
#include "sessions/hook_request.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <limits>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr uint64_t body_limit = 2 * 1024 * 1024;
// The hook client gives up after 700 ms; a peer that stalls longer only holds its own connection.
constexpr auto read_deadline = std::chrono::seconds(5);
// After answering, unread input is drained for a moment so the peer reads the answer instead of a reset.
constexpr auto linger_deadline = std::chrono::seconds(1);
constexpr const char* token_header = "X-Tallowbrook-Token";

struct Server {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::string token;
    HookServerOptions options;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<Server> server)
        : stream_(std::move(socket)), server_(std::move(server)) {}

    void start() {
        head_.emplace();
        // The body's limit is applied once the route and token are known (a 403 outranks a 400).
        head_->body_limit(std::numeric_limits<uint64_t>::max());
        stream_.expires_after(read_deadline);
        http::async_read_header(
            stream_, buffer_, *head_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_head(ec); });
    }

private:
    bool token_matches(const http::request<http::empty_body>& request) const {
        bool matched = false;
        for (const auto& field : request)
            if (beast::iequals(field.name_string(), token_header) &&
                constant_time_equal(std::string(field.value()), server_->token))
                matched = true;
        return matched;
    }

    void on_head(beast::error_code ec) {
        if (ec)
            return close();
        const auto& request = head_->get();
        if (request.method() != http::verb::post || request.target() != "/hook")
            return respond(http::status::not_found);
        if (!token_matches(request))
            return respond(http::status::forbidden);
        if (auto length = head_->content_length(); length && *length > body_limit)
            return respond(http::status::bad_request);
        bool expects_continue = beast::iequals(request[http::field::expect], "100-continue");
        body_.emplace(std::move(*head_));
        body_->body_limit(body_limit);
        if (!expects_continue)
            return read_body();
        interim_.emplace(http::status::continue_, 11);
        http::async_write(stream_, *interim_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->close();
            self->read_body();
        });
    }

    void read_body() {
        http::async_read(stream_, buffer_, *body_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->on_body(ec); });
    }

    void on_body(beast::error_code ec) {
        if (ec)
            return respond(http::status::bad_request);
        int status = handle_hook_body(body_->get().body(), server_->options);
        respond(static_cast<http::status>(status));
    }

    void respond(http::status status) {
        response_.version(11);
        response_.result(status);
        response_.keep_alive(false);
        if (status != http::status::no_content)
            response_.content_length(0);
        stream_.expires_after(read_deadline);
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->close();
            self->linger();
        });
    }

    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(linger_deadline);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    if (ec)
                                        return self->close();
                                    self->drain();
                                });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    std::shared_ptr<Server> server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> head_;
    std::optional<http::request_parser<http::string_body>> body_;
    std::optional<http::response<http::empty_body>> interim_;
    http::response<http::empty_body> response_;
    char discard_[4096];
};

void accept_next(const std::shared_ptr<Server>& server) {
    server->acceptor.async_accept([server](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::connection_aborted)
            return accept_next(server); // the peer gave up before we took it; nothing is wrong here
        if (ec)
            return; // the listener has failed: the loop ends with the thread
        std::make_shared<Connection>(std::move(socket), server)->start();
        accept_next(server);
    });
}

std::string error_text(const beast::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

Result<void> bind_loopback(tcp::acceptor& acceptor) {
    beast::error_code ec;
    tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor.open(where.protocol(), ec);
    if (!ec)
        acceptor.bind(where, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return fail("bind: " + error_text(ec));
    return {};
}

} // namespace

Result<Endpoint> hook_server_start(HookServerOptions options) {
    auto server = std::make_shared<Server>();
    server->options = std::move(options);
    TRY_VOID(bind_loopback(server->acceptor));

    Endpoint endpoint;
    endpoint.port = server->acceptor.local_endpoint().port();
    endpoint.token = uuid_v4_simple();
    endpoint.pid = static_cast<uint32_t>(::getpid());
    server->token = endpoint.token;

    const auto& path = server->options.endpoint_path;
    if (path.has_parent_path()) {
        if (auto made = make_dirs(path.parent_path()); !made)
            return fail("mkdir " + path.parent_path().string() + ": " + made.error());
    }
    if (auto written = write_file_plain(path, endpoint_text(endpoint)); !written)
        return fail("write " + path.string() + ": " + written.error());

    accept_next(server);
    try {
        std::thread([server] {
            set_thread_name("hookserver");
            server->io.run();
        }).detach();
    } catch (const std::system_error& error) {
        beast::error_code ignored;
        server->acceptor.close(ignored);
        return fail(std::string("thread: ") + error.what());
    }
    return endpoint;
}
