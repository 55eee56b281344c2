// The loopback HTTP and WebSocket server. It is the one file of the tree that sees Beast: every server
// of the application stands on the small interface in http_server.hpp.
//
// A server runs on one strand of the io_context it is given: its acceptor, its connections and their
// timers never run side by side, so the connection list needs no lock. Answers given from other
// threads are posted onto that strand.
#include <utility>

#include "core/http_server.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/ids.hpp"

// GCC sees Beast's optional content length as possibly unset where it is inlined; it is not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cerrno>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <list>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

} // namespace

std::optional<std::string_view> HttpHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name))
            return std::string_view(value);
    return std::nullopt;
}

std::string_view HttpHead::header_text(std::string_view name) const {
    auto value = header(name);
    if (!value)
        return {};
    for (char c : *value)
        if (c != '\t' && (c < 32 || c > 126))
            return {};
    return *value;
}

bool HttpHead::header_equals_secret(std::string_view name, const std::string& secret) const {
    bool matched = false;
    for (const auto& [key, value] : headers)
        if (same_name(key, name) && constant_time_equal(value, secret))
            matched = true;
    return matched;
}

HeadVerdict HeadVerdict::answer_now(int status, std::string body, std::string content_type) {
    HeadVerdict verdict;
    verdict.kind = Kind::Answer;
    verdict.answer = {status, std::move(body), std::move(content_type)};
    return verdict;
}

HeadVerdict HeadVerdict::read_body(size_t limit, int too_large_status) {
    HeadVerdict verdict;
    verdict.kind = Kind::ReadBody;
    verdict.body_limit = limit;
    verdict.too_large_status = too_large_status;
    return verdict;
}

HeadVerdict HeadVerdict::upgrade(std::function<WebSocketHandlers(std::shared_ptr<WebSocket>)> accept) {
    HeadVerdict verdict;
    verdict.kind = Kind::Upgrade;
    verdict.on_upgrade = std::move(accept);
    return verdict;
}

namespace {

using Strand = asio::strand<asio::io_context::executor_type>;

class ServerImpl;

// A connection the server holds: an HTTP exchange or an upgraded WebSocket.
class Link {
public:
    virtual ~Link() = default;
    // Still waiting for a request's head: the first to go when the server needs room.
    virtual bool idle() const = 0;
    virtual bool upgraded() const { return false; }
    virtual void shut() = 0;
    std::list<std::weak_ptr<Link>>::iterator place;
    bool listed = false;
};

std::string error_text(const beast::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

size_t fd_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<size_t>::max();
    return static_cast<size_t>(limit.rlim_cur);
}

template <typename Job>
std::optional<std::string> guarded(Job&& job) {
    try {
        job();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown exception");
    }
}

class ServerImpl final : public HttpServer, public std::enable_shared_from_this<ServerImpl> {
public:
    ServerImpl(asio::io_context& io, std::string name, HttpHandlers handlers, HttpServerLimits limits)
        : strand_(asio::make_strand(io)), acceptor_(strand_), retry_(strand_), name_(std::move(name)),
          handlers_(std::move(handlers)), limits_(limits) {
        cap_ = std::max<size_t>(16, std::min(limits_.max_connections, fd_limit() / 4));
        websocket_cap_ = cap_ - cap_ / 4;
    }

    // The error is the system's text.
    Result<void> bind(uint16_t port) {
        beast::error_code ec;
        tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), port);
        // Made here rather than by Asio, which makes it without close-on-exec.
        int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listening < 0)
            return fail(os_error(errno));
        acceptor_.assign(where.protocol(), listening, ec);
        if (ec)
            ::close(listening);
        if (!ec && port != 0)
            acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor_.bind(where, ec);
        if (!ec)
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            return fail(error_text(ec));
        port_ = acceptor_.local_endpoint().port();
        return {};
    }

    void begin() {
        asio::post(strand_, [self = shared_from_this()] { self->accept_next(); });
    }

    uint16_t port() const override { return port_; }
    size_t connection_count() const override { return count_.load(); }

    void stop() override {
        asio::post(strand_, [self = shared_from_this()] {
            self->stop_accepting();
            self->shut_links(true);
        });
    }

    void stop_after(std::chrono::milliseconds grace) override {
        asio::post(strand_, [self = shared_from_this(), grace] {
            self->stop_accepting();
            self->draining_ = true;
            // Connections waiting for a next request have no exchange to finish.
            for (auto& weak : std::list<std::weak_ptr<Link>>(self->links_))
                if (auto link = weak.lock(); link && link->idle())
                    link->shut();
            self->retry_.expires_after(grace);
            self->retry_.async_wait([self](beast::error_code) { self->shut_links(false); });
        });
    }

    // Everything below runs on the strand.
    Strand& strand() { return strand_; }
    const HttpHandlers& handlers() const { return handlers_; }
    const HttpServerLimits& limits() const { return limits_; }
    const std::string& name() const { return name_; }

    void add(const std::shared_ptr<Link>& link) {
        links_.push_back(link);
        link->place = std::prev(links_.end());
        link->listed = true;
        count_.store(links_.size());
    }

    void remove(Link& link) {
        if (!link.listed)
            return;
        links_.erase(link.place);
        link.listed = false;
        count_.store(links_.size());
    }

    bool draining() const { return draining_; }

    // Upgraded sockets that still carry messages; one that is on its way out no longer counts.
    bool websocket_room() const { return websockets_ < websocket_cap_; }
    void websocket_opened() { ++websockets_; }
    void websocket_closed() { --websockets_; }

    // A WebSocket takes over the place of the HTTP exchange it came from.
    void replace(Link& old_link, const std::shared_ptr<Link>& fresh) {
        remove(old_link);
        add(fresh);
    }

private:
    void accept_next() {
        if (stopped_)
            return;
        acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
            self->on_accept(ec, std::move(socket));
        });
    }

    void on_accept(beast::error_code ec, tcp::socket socket);

    void stop_accepting() {
        stopped_ = true;
        beast::error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
    }

    void shut_links(bool websockets_too) {
        for (auto& weak : std::list<std::weak_ptr<Link>>(links_))
            if (auto link = weak.lock(); link && (websockets_too || !link->upgraded()))
                link->shut();
    }

    // Closes the oldest connection still waiting for a head; false when every one is busy.
    bool evict_idle() {
        for (auto& weak : links_)
            if (auto link = weak.lock(); link && link->idle()) {
                link->shut();
                return true;
            }
        return false;
    }

    void retry_later(const beast::error_code& ec) {
        if (!accept_failing_)
            log_warn(name_ + ": accept failed: " + error_text(ec) + "; trying again");
        accept_failing_ = true;
        // Out of descriptors: an idle connection gives one back.
        if (ec == asio::error::no_descriptors || ec.value() == ENFILE)
            evict_idle();
        retry_.expires_after(limits_.accept_retry);
        retry_.async_wait([self = shared_from_this()](beast::error_code waited) {
            if (!waited)
                self->accept_next();
        });
    }

    Strand strand_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    std::string name_;
    HttpHandlers handlers_;
    HttpServerLimits limits_;
    size_t cap_ = 0;
    size_t websocket_cap_ = 0;
    size_t websockets_ = 0;
    uint16_t port_ = 0;
    std::list<std::weak_ptr<Link>> links_;
    std::atomic<size_t> count_{0};
    bool stopped_ = false;
    bool draining_ = false;
    bool accept_failing_ = false;
};

class WebSocketLink final : public Link,
                            public WebSocket,
                            public std::enable_shared_from_this<WebSocketLink> {
public:
    WebSocketLink(beast::tcp_stream stream, std::shared_ptr<ServerImpl> server)
        : ws_(std::move(stream)), server_(std::move(server)), write_timer_(server_->strand()),
          linger_(server_->strand()) {}

    void accept(http::request<http::empty_body> request,
                std::function<WebSocketHandlers(std::shared_ptr<WebSocket>)> on_upgrade) {
        beast::get_lowest_layer(ws_).expires_never();
        // No time limit for a quiet peer: a phone may show a console for hours without a word.
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.idle_timeout = websocket::stream_base::none();
        ws_.set_option(timeouts);
        // The limit is kept by `start_read`: Beast's own would close TCP at once after its close frame,
        // while the peer is still sending, and the peer would see a reset connection, not 1009.
        ws_.read_message_max(0);
        // One frame per message: split into 4 KiB frames, a console's output to a phone cost a
        // write for each.
        ws_.auto_fragment(false);
        request_ = std::move(request);
        ws_.async_accept(request_, [self = shared_from_this(),
                                    on_upgrade = std::move(on_upgrade)](beast::error_code ec) mutable {
            if (ec)
                return self->finish();
            auto failed = guarded([&] { self->handlers_ = on_upgrade(self); });
            if (failed) {
                log_error(self->server_->name() + ": WebSocket handler failed: " + *failed);
                return self->end_now();
            }
            self->start_read();
        });
    }

    // A socket that has sent its last frame is the first to go when room is needed.
    bool idle() const override { return dropping_ || closing_; }
    bool upgraded() const override { return true; }

    void shut() override { end_now(); }

    void send(std::string message, bool binary, std::function<void(bool)> done) override {
        queue({std::move(message), {}, binary, std::move(done)});
    }

    void send_pieces(std::vector<std::shared_ptr<const std::string>> pieces, bool binary,
                     std::function<void(bool)> done) override {
        queue({{}, std::move(pieces), binary, std::move(done)});
    }

    void read_next() override {
        asio::post(server_->strand(), [self = shared_from_this()] {
            if (!self->reading_ && !self->ended_ && !self->dropping_ && !self->closing_)
                self->start_read();
        });
    }

    void post(std::function<void()> task) override {
        asio::post(server_->strand(), [self = shared_from_this(), task = std::move(task)] {
            if (auto failed = guarded(task))
                log_error(self->server_->name() + ": WebSocket task failed: " + *failed);
        });
    }

    void drop() override {
        asio::post(server_->strand(), [self = shared_from_this()] {
            if (self->ended_ || self->dropping_ || self->closing_)
                return;
            self->dropping_ = true;
            self->uncount();
            if (self->outbox_.empty())
                self->linger();
        });
    }

    // Counted among the server's WebSockets from the upgrade until it drops or ends.
    void count() {
        counted_ = true;
        server_->websocket_opened();
    }

private:
    struct Outgoing {
        std::string bytes;                                      // the frame, unless it is made of
        std::vector<std::shared_ptr<const std::string>> pieces; // these
        bool binary;
        std::function<void(bool)> done;

        std::vector<asio::const_buffer> buffers() const {
            std::vector<asio::const_buffer> parts;
            if (pieces.empty())
                parts.push_back(asio::buffer(bytes));
            for (const auto& piece : pieces)
                parts.push_back(asio::buffer(*piece));
            return parts;
        }
    };

    void queue(Outgoing frame) {
        asio::post(server_->strand(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
            if (self->ended_ || self->dropping_ || self->closing_) {
                if (frame.done)
                    frame.done(false);
                return;
            }
            self->outbox_.push_back(std::move(frame));
            if (self->outbox_.size() == 1)
                self->write_next();
        });
    }

    void uncount() {
        if (counted_)
            server_->websocket_closed();
        counted_ = false;
    }

    void write_next() {
        ws_.binary(outbox_.front().binary);
        write_timer_.expires_after(server_->limits().websocket_write_deadline);
        write_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
            if (auto self = weak.lock(); self && !ec)
                self->end_now();
        });
        ws_.async_write(outbox_.front().buffers(), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->write_timer_.cancel();
            if (self->outbox_.empty())
                return; // the socket ended meanwhile and told every sender
            auto done = std::move(self->outbox_.front().done);
            self->outbox_.pop_front();
            if (ec) {
                self->fail_outbox();
                if (done)
                    done(false);
                return self->end_now();
            }
            if (done)
                done(true);
            if (self->closing_)
                return; // the close frame goes next
            if (!self->outbox_.empty())
                self->write_next();
            else if (self->dropping_)
                self->linger();
        });
    }

    // Tells the senders of the frames queued after the first `keep` that theirs will not go.
    void fail_outbox(size_t keep = 0) {
        std::deque<Outgoing> failed;
        while (outbox_.size() > keep) {
            failed.push_front(std::move(outbox_.back()));
            outbox_.pop_back();
        }
        for (auto& item : failed)
            if (item.done)
                item.done(false);
    }

    // What was written goes out before the end of the stream; the peer then has a moment to close.
    void linger() {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_send, ignored);
        linger_.expires_after(server_->limits().linger);
        linger_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->end_now();
        });
        if (!reading_)
            start_read();
    }

    void end_now() {
        beast::error_code ignored;
        write_timer_.cancel();
        linger_.cancel();
        beast::get_lowest_layer(ws_).socket().close(ignored);
        if (!reading_)
            finish();
    }

    // A message is read in pieces, so that one over the limit is refused before it is held whole.
    void start_read() {
        reading_ = true;
        // One byte past the limit tells that a message is over it.
        size_t room = server_->limits().websocket_message_limit + 1 - incoming_.size();
        ws_.async_read_some(incoming_, room, [self = shared_from_this()](beast::error_code ec, size_t) {
            self->read_done(ec);
        });
    }

    void read_done(beast::error_code ec) {
        reading_ = false;
        if (ec)
            return finish();
        if (dropping_) {
            incoming_.consume(incoming_.size());
            return start_read(); // passed over until the peer closes
        }
        if (incoming_.size() > server_->limits().websocket_message_limit)
            return close_too_big();
        if (!ws_.is_message_done())
            return start_read();
        std::string message = beast::buffers_to_string(incoming_.data());
        incoming_.consume(incoming_.size());
        bool binary = ws_.got_binary();
        if (handlers_.on_message)
            if (auto failed = guarded([&] { handlers_.on_message(message, binary); }))
                log_error(server_->name() + ": WebSocket message handler failed: " + *failed);
    }

    // The closing handshake (RFC 6455, 7.1.1): no more frames are taken; after the close frame, what
    // the peer still sends is read and passed over until its own close frame comes, and only then does
    // TCP close. A peer that never answers is cut off after the linger time.
    void close_too_big() {
        incoming_.consume(incoming_.size());
        closing_ = true;
        uncount();
        fail_outbox(1); // a frame being written is finished before the close frame
        linger_.expires_after(server_->limits().linger);
        linger_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->end_now();
        });
        reading_ = true; // the close reads the peer's frames
        ws_.async_close(websocket::close_code::too_big, [self = shared_from_this()](beast::error_code) {
            self->reading_ = false;
            self->finish();
        });
    }

    void finish() {
        if (ended_)
            return;
        ended_ = true;
        beast::error_code ignored;
        write_timer_.cancel();
        linger_.cancel();
        beast::get_lowest_layer(ws_).socket().close(ignored);
        fail_outbox();
        uncount();
        server_->remove(*this);
        auto handlers = std::move(handlers_);
        handlers_ = {};
        if (handlers.on_closed)
            if (auto failed = guarded([&] { handlers.on_closed(); }))
                log_error(server_->name() + ": WebSocket close handler failed: " + *failed);
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<ServerImpl> server_;
    http::request<http::empty_body> request_;
    WebSocketHandlers handlers_;
    beast::flat_buffer incoming_;
    std::deque<Outgoing> outbox_;
    asio::steady_timer write_timer_;
    asio::steady_timer linger_;
    bool reading_ = false;
    bool dropping_ = false;
    bool closing_ = false; // refused a message: the closing handshake is under way
    bool ended_ = false;
    bool counted_ = false;
};

class HttpLink final : public Link, public std::enable_shared_from_this<HttpLink> {
public:
    HttpLink(tcp::socket socket, std::shared_ptr<ServerImpl> server)
        : stream_(std::move(socket)), server_(std::move(server)) {}

    void start() {
        reading_head_ = true;
        head_parser_.emplace();
        head_parser_->header_limit(static_cast<std::uint32_t>(server_->limits().header_limit));
        // The body's own limit is set once the head has been judged.
        head_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(server_->limits().read_deadline);
        http::async_read_header(
            stream_, buffer_, *head_parser_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_head(ec); });
    }

    bool idle() const override { return reading_head_; }

    void shut() override {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

private:
    void on_head(beast::error_code ec) {
        reading_head_ = false;
        if (ec == http::error::header_limit)
            return answer({431, {}, {}}, true);
        if (ec)
            return finish();
        const auto& request = head_parser_->get();
        head_.method = std::string(request.method_string());
        head_.target = std::string(request.target());
        head_.headers.clear();
        for (const auto& field : request)
            head_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        head_.websocket_upgrade = websocket::is_upgrade(request);
        version_ = request.version();
        // While the server drains, every answer is its connection's last.
        keep_alive_ = request.keep_alive() && server_->limits().keep_alive && !server_->draining();
        // A request naming two hosts could pass a check of the first one and be meant for the other
        // (RFC 9112, section 3.2): refused before any handler sees it.
        if (request.count(http::field::host) > 1)
            return answer({400, {}, {}}, true);

        HeadVerdict verdict;
        if (auto failed = guarded([&] { verdict = server_->handlers().on_head(head_); })) {
            log_error(server_->name() + ": request handler failed: " + *failed);
            return answer({500, "internal error: " + *failed, "text/plain"}, true);
        }
        switch (verdict.kind) {
        case HeadVerdict::Kind::Answer:
            // The body is left unread: the connection cannot carry another request.
            return answer(std::move(verdict.answer), has_body());
        case HeadVerdict::Kind::ReadBody:
            too_large_status_ = verdict.too_large_status;
            return read_body(verdict.body_limit);
        case HeadVerdict::Kind::Upgrade:
            return upgrade(std::move(verdict.on_upgrade));
        }
    }

    bool has_body() const {
        const auto& request = head_parser_->get();
        return request.chunked() || head_parser_->content_length().value_or(0) > 0;
    }

    void read_body(size_t limit) {
        if (auto length = head_parser_->content_length(); length && *length > limit)
            return answer({too_large_status_, {}, {}}, true);
        bool expects_continue = beast::iequals(head_parser_->get()[http::field::expect], "100-continue");
        body_parser_.emplace(std::move(*head_parser_));
        body_parser_->body_limit(limit);
        if (!expects_continue)
            return read_rest();
        interim_.emplace(http::status::continue_, version_);
        http::async_write(stream_, *interim_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->finish();
            self->read_rest();
        });
    }

    void read_rest() {
        http::async_read(
            stream_, buffer_, *body_parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec == http::error::body_limit)
                    return self->answer({self->too_large_status_, {}, {}}, true);
                if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof)
                    return self->finish();
                if (ec)
                    return self->answer({400, {}, {}}, true);
                self->handle_body();
            });
    }

    void handle_body() {
        // While the handler decides, the connection waits without a deadline of its own.
        stream_.expires_never();
        std::string body = std::move(body_parser_->get().body());
        // The answer holds the connection; a handler that drops it unanswered closes the connection.
        auto strand = server_->strand();
        auto once = std::make_shared<std::atomic<bool>>(false);
        HttpRespond respond = [self = shared_from_this(), strand, once](HttpResponse response) mutable {
            if (once->exchange(true))
                return;
            asio::post(strand, [self, response = std::move(response)]() mutable {
                self->answer(std::move(response), false);
            });
        };
        const HttpHandlers& handlers = server_->handlers();
        auto failed = guarded([&] {
            if (handlers.on_held_body)
                on_gone_ = handlers.on_held_body(head_, std::move(body), respond);
            else
                handlers.on_body(head_, std::move(body), respond);
        });
        if (failed) {
            log_error(server_->name() + ": request handler failed: " + *failed);
            respond({500, "internal error: " + *failed, "text/plain"});
        }
        if (on_gone_ && !once->load())
            watch_peer();
    }

    // A peer that closes while its answer is awaited is noticed only by a pending read. Bytes it sends
    // meanwhile (a next request) are kept for the parser.
    void watch_peer() {
        watching_ = true;
        stream_.socket().async_read_some(
            asio::buffer(discard_), [self = shared_from_this()](beast::error_code ec, size_t count) {
                self->watching_ = false;
                if (self->answered_ || !self->on_gone_ || ec == asio::error::operation_aborted)
                    return;
                if (ec)
                    return self->peer_gone();
                if (self->buffer_.size() + count > self->server_->limits().header_limit)
                    return self->peer_gone();
                auto room = self->buffer_.prepare(count);
                asio::buffer_copy(room, asio::buffer(self->discard_, count));
                self->buffer_.commit(count);
                self->watch_peer();
            });
    }

    void peer_gone() {
        gone_ = true;
        auto gone = std::move(on_gone_);
        on_gone_ = nullptr;
        if (auto failed = guarded(gone))
            log_error(server_->name() + ": request handler failed: " + *failed);
        finish();
    }

    void upgrade(std::function<WebSocketHandlers(std::shared_ptr<WebSocket>)> on_upgrade) {
        if (!websocket::is_upgrade(head_parser_->get()))
            return answer({426, {}, {}}, true);
        if (!server_->websocket_room())
            return answer({503, {}, {}}, true);
        auto request = head_parser_->release();
        auto socket = std::make_shared<WebSocketLink>(std::move(stream_), server_);
        server_->replace(*this, socket);
        socket->count();
        socket->accept(std::move(request), std::move(on_upgrade));
    }

    void answer(HttpResponse response, bool close_after) {
        if (answered_ || gone_)
            return;
        answered_ = true;
        on_gone_ = nullptr;
        if (watching_) {
            beast::error_code ignored;
            stream_.socket().cancel(ignored); // only the watching read is pending now
        }
        bool keep = keep_alive_ && !close_after;
        response_.emplace(static_cast<http::status>(response.status), version_);
        response_->keep_alive(keep);
        if (!response.content_type.empty())
            response_->set(http::field::content_type, response.content_type);
        for (const auto& [name, value] : response.headers)
            response_->insert(beast::string_view(name.data(), name.size()),
                              beast::string_view(value.data(), value.size()));
        response_->body() = std::move(response.body);
        if (response.status != 204)
            response_->prepare_payload();
        stream_.expires_after(server_->limits().read_deadline);
        http::async_write(stream_, *response_,
                          [self = shared_from_this(), keep](beast::error_code ec, size_t) {
                              if (ec)
                                  return self->finish();
                              if (keep)
                                  return self->next_request();
                              self->linger();
                          });
    }

    void next_request() {
        answered_ = false;
        body_parser_.reset();
        response_.reset();
        interim_.reset();
        start();
    }

    // After the last answer, unread input is drained for a moment so the peer reads the answer
    // instead of a reset.
    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(server_->limits().linger);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    if (ec)
                                        return self->finish();
                                    self->drain();
                                });
    }

    void finish() {
        shut();
        server_->remove(*this);
    }

    beast::tcp_stream stream_;
    std::shared_ptr<ServerImpl> server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> head_parser_;
    std::optional<http::request_parser<http::string_body>> body_parser_;
    std::optional<http::response<http::empty_body>> interim_;
    std::optional<http::response<http::string_body>> response_;
    HttpHead head_;
    unsigned version_ = 11;
    int too_large_status_ = 413;
    bool keep_alive_ = false;
    bool reading_head_ = false;
    bool answered_ = false;
    bool watching_ = false;
    bool gone_ = false;
    std::function<void()> on_gone_;
    char discard_[4096];
};

void ServerImpl::on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || stopped_)
        return;
    // The peer gave up before it was taken: nothing is wrong here.
    if (ec == asio::error::connection_aborted)
        return accept_next();
    if (ec)
        return retry_later(ec);
    // Asio accepts without close-on-exec: set before anything else can start a program.
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    if (accept_failing_)
        log_info(name_ + ": accepting again");
    accept_failing_ = false;
    if (links_.size() >= cap_ && !evict_idle()) {
        beast::error_code ignored;
        socket.close(ignored);
        return accept_next();
    }
    auto link = std::make_shared<HttpLink>(std::move(socket), shared_from_this());
    add(link);
    link->start();
    accept_next();
}

} // namespace

Result<std::shared_ptr<HttpServer>> HttpServer::start(asio::io_context& io, std::string name,
                                                      HttpHandlers handlers, HttpServerLimits limits) {
    auto server = std::make_shared<ServerImpl>(io, std::move(name), std::move(handlers), limits);
    if (auto bound = server->bind(0); !bound)
        return fail("bind: " + bound.error());
    server->begin();
    return std::shared_ptr<HttpServer>(server);
}

Result<std::shared_ptr<HttpServer>> HttpServer::start_on(asio::io_context& io, std::string name,
                                                         uint16_t port, HttpHandlers handlers,
                                                         HttpServerLimits limits) {
    auto server = std::make_shared<ServerImpl>(io, std::move(name), std::move(handlers), limits);
    TRY_VOID(server->bind(port));
    server->begin();
    return std::shared_ptr<HttpServer>(server);
}
