#pragma once

// Private to the loopback server's own files (http_server.cpp, http_link.cpp, websocket_link.cpp):
// the connections it holds and the server as they see it. Nothing else includes it; Beast stays out.

// Boost 1.74's Asio needs it first with C++23.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <string>

struct HttpHandlers;
struct HttpServerLimits;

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

// The server as its connections see it. A server runs on one strand of the io_context it is given:
// its acceptor, its connections and their timers never run side by side, so the connection list
// needs no lock. Everything here is called on that strand.
class LinkHost {
public:
    virtual ~LinkHost() = default;
    virtual ServerStrand& strand() = 0;
    virtual const HttpHandlers& handlers() const = 0;
    virtual const HttpServerLimits& limits() const = 0;
    virtual const std::string& name() const = 0;

    virtual void add(const std::shared_ptr<ServerLink>& link) = 0;
    virtual void remove(ServerLink& link) = 0;
    // A WebSocket takes over the place of the HTTP exchange it came from.
    virtual void replace(ServerLink& old_link, const std::shared_ptr<ServerLink>& fresh) = 0;

    virtual bool draining() const = 0;

    // Upgraded sockets that still carry messages; one that is on its way out no longer counts.
    virtual bool websocket_room() const = 0;
    virtual void websocket_opened() = 0;
    virtual void websocket_closed() = 0;
};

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

// Serves a connection the server has just accepted, from its first request on (http_link.cpp).
void start_http_link(boost::asio::ip::tcp::socket socket, std::shared_ptr<LinkHost> server);
