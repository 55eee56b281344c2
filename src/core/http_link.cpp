// One HTTP connection of the loopback server: requests read with deadlines and limits, each head
// judged before its body is read, answers written, and the hand-over of an upgrade to a WebSocket.

// GCC sees Beast's optional content length as possibly unset where it is inlined; it is not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "core/websocket_link.hpp"

#include "core/applog.hpp"
#include "core/http_server.hpp"
#include "core/ids.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <limits>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Serves one HTTP connection as a chain of asynchronous steps, whose callbacks hold the link by
// shared pointer so that a pending operation keeps it alive. The server's handlers judge each
// well-formed head, and their verdict leads to an answer at once, to a body read or to handing the
// socket to a WebSocket. A body's handler may answer later and from another thread; that answer is
// posted back to the server's strand. Once an answer is written, the link either starts over on
// the same buffer or drains the input, closes and leaves the server.
bool same_name(std::string_view a, std::string_view b) {
    return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

} // namespace

// The first match wins when a name is repeated. The view points into `headers`, so it must not be
// kept once they change.
std::optional<std::string_view> HttpHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name))
            return std::string_view(value);
    return std::nullopt;
}

// Empty stands both for a missing header and for a value with a character other than a tab or
// printable ASCII.
std::string_view HttpHead::header_text(std::string_view name) const {
    auto value = header(name);
    if (!value)
        return {};
    for (char c : *value)
        if (c != '\t' && (c < 32 || c > 126))
            return {};
    return *value;
}

// The loop runs to its end even after a match, so its length does not tell which header matched.
// When the name is repeated, one equal value is enough.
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

// `too_large_status` answers both a declared length over `limit` and a body that grows past it
// while being read.
HeadVerdict HeadVerdict::read_body(size_t limit, int too_large_status) {
    HeadVerdict verdict;
    verdict.kind = Kind::ReadBody;
    verdict.body_limit = limit;
    verdict.too_large_status = too_large_status;
    return verdict;
}

// This verdict is a wish: the link still answers 426 when the request is no upgrade and 503 when
// the server has no room, and `accept` is then not handed on.
HeadVerdict HeadVerdict::upgrade(std::function<WebSocketHandlers(std::shared_ptr<WebSocket>)> accept) {
    HeadVerdict verdict;
    verdict.kind = Kind::Upgrade;
    verdict.on_upgrade = std::move(accept);
    return verdict;
}

namespace {

class HttpLink final : public ServerLink, public std::enable_shared_from_this<HttpLink> {
public:
    HttpLink(tcp::socket socket, std::shared_ptr<LinkHost> server)
        : stream_(std::move(socket)), server_(std::move(server)) {}

    void start() {
        reading_head_ = true;
        head_parser_.emplace();
        head_parser_->header_limit(static_cast<std::uint32_t>(server_->limits().header_limit));
        // The body's own limit is set once the head has been judged.
        head_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // One deadline covers the wait for a kept connection's next request and the reading of its
        // whole head.
        stream_.expires_after(server_->limits().read_deadline);
        http::async_read_header(
            stream_, buffer_, *head_parser_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_head(ec); });
    }

    // Stays true while part of a head has already arrived; it turns false once the head is
    // complete or has failed.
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
        // A timeout, a peer that left and a malformed head all end the connection without an
        // answer.
        if (ec)
            return finish();
        const auto& request = head_parser_->get();
        // Copied into strings of our own, because read_body moves the parser away while the body's
        // handler still needs the head.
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
        // The verdict is not used after a failure. The 500 closes the connection, since a body may
        // still be unread.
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

    // A chunked request names no length, so it counts as having a body even if that turns out
    // empty.
    bool has_body() const {
        const auto& request = head_parser_->get();
        return request.chunked() || head_parser_->content_length().value_or(0) > 0;
    }

    void read_body(size_t limit) {
        // A declared length is refused before the body is read or 100 Continue is sent: with a
        // limit of 1000, 1001 fails and 1000 passes. A chunked body gets past here and meets the
        // parser's limit in read_rest.
        if (auto length = head_parser_->content_length(); length && *length > limit)
            return answer({too_large_status_, {}, {}}, true);
        bool expects_continue = beast::iequals(head_parser_->get()[http::field::expect], "100-continue");
        // `head_parser_` is spent after this move, until start() makes a new one. The limit must
        // be set again, as the head was read with an unbounded one.
        body_parser_.emplace(std::move(*head_parser_));
        body_parser_->body_limit(limit);
        if (!expects_continue)
            return read_rest();
        // Kept in a member because the message must outlive the asynchronous write.
        interim_.emplace(http::status::continue_, version_);
        http::async_write(stream_, *interim_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->finish();
            self->read_rest();
        });
    }

    // No new deadline is set here, so head, interim answer and body share the one from start().
    void read_rest() {
        http::async_read(
            stream_, buffer_, *body_parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec == http::error::body_limit)
                    return self->answer({self->too_large_status_, {}, {}}, true);
                // After a timeout the stream is already closed, and after an end of stream the
                // request can never be completed, so nothing is answered.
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
        // Copies of `respond` share this flag, and the exchange lets one call through even when
        // several threads answer at once.
        auto once = std::make_shared<std::atomic<bool>>(false);
        HttpRespond respond = [self = shared_from_this(), strand, once](HttpResponse response) mutable {
            if (once->exchange(true))
                return;
            // Posting never runs the answer inline, so a handler that responds before it returns
            // does not re-enter the link from within its own call.
            asio::post(strand, [self, response = std::move(response)]() mutable {
                self->answer(std::move(response), false);
            });
        };
        const HttpHandlers& handlers = server_->handlers();
        auto failed = guarded([&] {
            // The held form returns what to call if the peer leaves before the answer; an empty
            // function means that nobody wants to know.
            if (handlers.on_held_body)
                on_gone_ = handlers.on_held_body(head_, std::move(body), respond);
            else
                handlers.on_body(head_, std::move(body), respond);
        });
        if (failed) {
            log_error(server_->name() + ": request handler failed: " + *failed);
            // Dropped by `once` if the handler had already responded before it failed.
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
                // An end of stream counts as gone, even from a peer that closed just its sending
                // side.
                if (ec)
                    return self->peer_gone();
                // Early bytes may fill the buffer up to the header limit. With a limit of 8192 and
                // 8000 held, 193 more give up on the peer.
                if (self->buffer_.size() + count > self->server_->limits().header_limit)
                    return self->peer_gone();
                auto room = self->buffer_.prepare(count);
                asio::buffer_copy(room, asio::buffer(self->discard_, count));
                self->buffer_.commit(count);
                self->watch_peer();
            });
    }

    void peer_gone() {
        // Set first, so that an answer arriving later is dropped. The callback is moved out and
        // cleared before it runs, so it cannot be called twice.
        gone_ = true;
        auto gone = std::move(on_gone_);
        on_gone_ = nullptr;
        if (auto failed = guarded(gone))
            log_error(server_->name() + ": request handler failed: " + *failed);
        finish();
    }

    void upgrade(std::function<WebSocketHandlers(std::shared_ptr<WebSocket>)> on_upgrade) {
        // A handler can choose an upgrade for an ordinary request, so the head is checked again
        // here.
        if (!websocket::is_upgrade(head_parser_->get()))
            return answer({426, {}, {}}, true);
        if (!server_->websocket_room())
            return answer({503, {}, {}}, true);
        // The socket leaves with `stream_`; this link must not read or write after the call.
        start_websocket_link(std::move(stream_), head_parser_->release(), std::move(on_upgrade), *this,
                             server_);
    }

    void answer(HttpResponse response, bool close_after) {
        if (answered_ || gone_)
            return;
        // Both are settled before the watching read is cancelled, so its callback does not report
        // a lost peer.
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
        // Inserted rather than set, so a name such as Set-Cookie can appear several times.
        for (const auto& [name, value] : response.headers)
            response_->insert(beast::string_view(name.data(), name.size()),
                              beast::string_view(value.data(), value.size()));
        response_->body() = std::move(response.body);
        // prepare_payload would add a Content-Length, which a 204 must not carry.
        if (response.status != 204)
            response_->prepare_payload();
        // handle_body lifted the deadline; without a new one, a peer that stops reading would hold
        // the connection for good.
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

    // Reads and discards until the peer closes or the linger time is over. The deadline is not
    // renewed here, so a peer that keeps sending cannot prolong it.
    void drain() {
        stream_.async_read_some(asio::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    if (ec)
                                        return self->finish();
                                    self->drain();
                                });
    }

    // The callback that led here still holds the link, so it outlives its removal from the server.
    void finish() {
        shut();
        server_->remove(*this);
    }

    beast::tcp_stream stream_;
    std::shared_ptr<LinkHost> server_;
    // Not cleared between requests: a read may already have taken in the start of the next one.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> head_parser_;
    std::optional<http::request_parser<http::string_body>> body_parser_;
    std::optional<http::response<http::empty_body>> interim_;
    // Lives here until its write completes; next_request then drops it.
    std::optional<http::response<http::string_body>> response_;
    HttpHead head_;
    unsigned version_ = 11;
    int too_large_status_ = 413;
    bool keep_alive_ = false;
    bool reading_head_ = false;
    bool answered_ = false;
    bool watching_ = false;
    // Never reset, unlike `answered_`: a lost peer ends the connection, not just the request.
    bool gone_ = false;
    std::function<void()> on_gone_;
    // Shared by the watching read, whose bytes are copied into `buffer_`, and the final drain,
    // whose bytes are thrown away.
    char discard_[4096];
};

} // namespace

void start_http_link(tcp::socket socket, std::shared_ptr<LinkHost> server) {
    auto link = std::make_shared<HttpLink>(std::move(socket), server);
    // Added before it starts, so that finish() has something to remove. It must already be owned
    // by a shared pointer, as start() calls shared_from_this.
    server->add(link);
    link->start();
}
