#pragma once

#include "core/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

// The one HTTP and WebSocket server of the application's loopback endpoints. It accepts on 127.0.0.1,
// retrying after a short pause when accepting fails (too many open files, or any other error), caps
// the connections it holds, gives every request a deadline to arrive and bounds its head and body.
// A request's head (method, path, headers) is judged before any of its body is read.

struct HttpHead {
    std::string method; // as sent, "POST"
    std::string target; // the path with its query, "/hook"
    std::vector<std::pair<std::string, std::string>> headers;
    bool websocket_upgrade = false; // a valid WebSocket opening handshake (RFC 6455)

    // The first header of that name, compared without regard to letter case.
    std::optional<std::string_view> header(std::string_view name) const;
    // That header's value when it holds only tabs and visible ASCII; else (or when missing) "".
    std::string_view header_text(std::string_view name) const;
    // True when some header of that name holds exactly `secret`, compared in constant time.
    bool header_equals_secret(std::string_view name, const std::string& secret) const;
};

struct HttpResponse {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    HttpResponse(int status = 200, std::string body = {}, std::string content_type = {}, Headers headers = {})
        : status(status), body(std::move(body)), content_type(std::move(content_type)),
          headers(std::move(headers)) {}

    int status;
    std::string body;
    std::string content_type; // none when empty
    Headers headers;          // sent after Content-Type, in order
};

// Answers a request once, from any thread.
using HttpRespond = std::function<void(HttpResponse)>;

// One accepted WebSocket, paced by its user: the next message is read only when asked for, and one
// frame is written at a time, so a peer that stops reading holds back its own socket and no memory.
class WebSocket {
public:
    virtual ~WebSocket() = default;
    // Writes one frame; `done` runs on the socket's strand with true once it is written, false when
    // the socket failed or the write outlasted the server's write deadline (the socket is dropped).
    virtual void send(std::string message, bool binary, std::function<void(bool written)> done) = 0;
    // The same for one frame made of `pieces` in order, written from where they lie: bytes that
    // many sockets send are not copied for each.
    virtual void send_pieces(std::vector<std::shared_ptr<const std::string>> pieces, bool binary,
                             std::function<void(bool written)> done) = 0;
    // Reads one more message; the first is read without asking.
    virtual void read_next() = 0;
    // Runs `task` on the socket's strand, where its handlers run, one at a time.
    virtual void post(std::function<void()> task) = 0;
    // Ends the connection after what was written, without a close frame; `on_closed` follows.
    virtual void drop() = 0;
};

struct WebSocketHandlers {
    std::function<void(const std::string& message, bool binary)> on_message;
    std::function<void()> on_closed; // once, however the socket ended
};

// What the server does with a request once its head is known.
struct HeadVerdict {
    enum class Kind { Answer, ReadBody, Upgrade };
    Kind kind = Kind::Answer;
    HttpResponse answer;   // Answer: sent at once, the body left unread
    size_t body_limit = 0; // ReadBody: a longer body is answered `too_large_status`
    int too_large_status = 413;
    // Upgrade: called with the socket once the WebSocket handshake is done.
    std::function<WebSocketHandlers(std::shared_ptr<WebSocket>)> on_upgrade;

    static HeadVerdict answer_now(int status, std::string body = {}, std::string content_type = {});
    static HeadVerdict read_body(size_t limit, int too_large_status = 413);
    static HeadVerdict upgrade(std::function<WebSocketHandlers(std::shared_ptr<WebSocket>)> accept);
};

struct HttpHandlers {
    // Judges the head; called on the server's io_context.
    std::function<HeadVerdict(const HttpHead& head)> on_head;
    // The whole body of a request that `on_head` let in; answer through `respond`, now or later.
    std::function<void(const HttpHead& head, std::string body, HttpRespond respond)> on_body;
    // In place of `on_body`, for answers that may wait long: what it returns runs once, on the server's
    // strand, when the peer closes the connection before the answer was given (a read stays pending on
    // the connection meanwhile, which is how a close is noticed); a later answer is dropped.
    std::function<std::function<void()>(const HttpHead& head, std::string body, HttpRespond respond)>
        on_held_body;
};

struct HttpServerLimits {
    // Also never more than a quarter of the fd limit. Upgraded WebSockets hold at most three quarters
    // of it (a further upgrade is answered 503), so that plain requests always find room.
    size_t max_connections = 512;
    size_t header_limit = 16 * 1024;                // request line and headers
    std::chrono::milliseconds read_deadline{10000}; // for a whole request, and between requests
    std::chrono::milliseconds linger{1000};         // draining unread input after the last answer
    std::chrono::milliseconds accept_retry{100};    // pause after a failed accept
    bool keep_alive = true;                         // else every answer closes its connection
    size_t websocket_message_limit = 1024 * 1024;
    std::chrono::milliseconds websocket_write_deadline{30000}; // for one frame to be taken
};

class HttpServer {
public:
    // Binds 127.0.0.1 on a free port and serves on `io`. The error is the failing step's text
    // ("bind: …"). `name` starts the server's log lines ("asks server").
    static Result<std::shared_ptr<HttpServer>> start(boost::asio::io_context& io, std::string name,
                                                     HttpHandlers handlers, HttpServerLimits limits = {});
    // The same on a given port, with SO_REUSEADDR (a port another program listens on is still
    // refused). The error is the system's text alone ("Address already in use (os error 98)").
    static Result<std::shared_ptr<HttpServer>> start_on(boost::asio::io_context& io, std::string name,
                                                        uint16_t port, HttpHandlers handlers,
                                                        HttpServerLimits limits = {});
    virtual ~HttpServer() = default;

    virtual uint16_t port() const = 0;
    // Connections held now (reading, waiting to be answered, or upgraded).
    virtual size_t connection_count() const = 0;
    // Stops accepting and closes every connection.
    virtual void stop() = 0;
    // Stops accepting, lets the HTTP exchanges under way finish for at most `grace`, then closes
    // them. Upgraded WebSockets are left to their sessions.
    virtual void stop_after(std::chrono::milliseconds grace) = 0;
};
