#pragma once

// Private to the loopback server's own files (http_server.cpp, http_link.cpp, websocket_link.cpp):
// the server as the connections it holds see it. Nothing else includes it; Beast stays out of it.
//
// A server runs on one strand of the io_context it is given: its acceptor, its connections and their
// timers never run side by side, so the connection list needs no lock. Answers given from other
// threads are posted onto that strand.

// Boost 1.74's Asio needs it first with C++23.
#include <utility>

#include "core/http_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <string>

using ServerStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

// A connection the server holds: an HTTP exchange or an upgraded WebSocket.
class ServerLink {
public:
    virtual ~ServerLink() = default;
    // Still waiting for a request's head: the first to go when the server needs room.
    virtual bool idle() const = 0;
    virtual bool upgraded() const { return false; }
    virtual void shut() = 0;
    std::list<std::weak_ptr<ServerLink>>::iterator place;
    bool listed = false;
};

// "Connection refused (os error 111)".
std::string socket_error_text(const boost::system::error_code& ec);

// Runs a handler of the server's user; what it throws comes back as text.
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

class HttpServerImpl final : public HttpServer, public std::enable_shared_from_this<HttpServerImpl> {
public:
    HttpServerImpl(boost::asio::io_context& io, std::string name, HttpHandlers handlers,
                   HttpServerLimits limits);

    // The error is the system's text.
    Result<void> bind(uint16_t port);
    void begin();

    uint16_t port() const override { return port_; }
    size_t connection_count() const override { return count_.load(); }
    void stop() override;
    void stop_after(std::chrono::milliseconds grace) override;

    // Everything below runs on the strand.
    ServerStrand& strand() { return strand_; }
    const HttpHandlers& handlers() const { return handlers_; }
    const HttpServerLimits& limits() const { return limits_; }
    const std::string& name() const { return name_; }

    void add(const std::shared_ptr<ServerLink>& link);
    void remove(ServerLink& link);

    bool draining() const { return draining_; }

    // Upgraded sockets that still carry messages; one that is on its way out no longer counts.
    bool websocket_room() const { return websockets_ < websocket_cap_; }
    void websocket_opened() { ++websockets_; }
    void websocket_closed() { --websockets_; }

    // A WebSocket takes over the place of the HTTP exchange it came from.
    void replace(ServerLink& old_link, const std::shared_ptr<ServerLink>& fresh);

private:
    void accept_next();
    void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
    void stop_accepting();
    void shut_links(bool websockets_too);
    // Closes the oldest connection still waiting for a head; false when every one is busy.
    bool evict_idle();
    void retry_later(const boost::system::error_code& ec);

    ServerStrand strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    std::string name_;
    HttpHandlers handlers_;
    HttpServerLimits limits_;
    size_t cap_ = 0;
    size_t websocket_cap_ = 0;
    size_t websockets_ = 0;
    uint16_t port_ = 0;
    std::list<std::weak_ptr<ServerLink>> links_;
    std::atomic<size_t> count_{0};
    bool stopped_ = false;
    bool draining_ = false;
    bool accept_failing_ = false;
};

// Serves a connection `server` has just accepted, from its first request on (http_link.cpp).
void start_http_link(boost::asio::ip::tcp::socket socket, std::shared_ptr<HttpServerImpl> server);
