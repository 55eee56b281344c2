// One upgraded WebSocket of the loopback server: frames written one at a time, messages read when
// asked for and refused past their limit with the closing handshake.
#include "core/websocket_link.hpp"

#include "core/applog.hpp"
#include "core/http_server.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

class WebSocketLink final : public ServerLink,
                            public WebSocket,
                            public std::enable_shared_from_this<WebSocketLink> {
public:
    WebSocketLink(beast::tcp_stream stream, std::shared_ptr<LinkHost> server)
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
    std::shared_ptr<LinkHost> server_;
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

} // namespace

void start_websocket_link(beast::tcp_stream stream, http::request<http::empty_body> request,
                          std::function<WebSocketHandlers(std::shared_ptr<WebSocket>)> on_upgrade,
                          ServerLink& exchange, std::shared_ptr<LinkHost> server) {
    auto socket = std::make_shared<WebSocketLink>(std::move(stream), server);
    server->replace(exchange, socket);
    socket->count();
    socket->accept(std::move(request), std::move(on_upgrade));
}
