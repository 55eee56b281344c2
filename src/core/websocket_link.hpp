#pragma once

// Private to the server's links (http_link.cpp and websocket_link.cpp, which see Beast anyway): how
// an HTTP exchange hands its connection over to a WebSocket.

#include "core/http_server.hpp"
#include "core/server_links.hpp"

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <functional>
#include <memory>

// Answers the opening handshake `request` on `stream`, which takes the place of `exchange` among
// the server's connections, and hands the socket to `on_upgrade` once the handshake is done.
void start_websocket_link(boost::beast::tcp_stream stream,
                          boost::beast::http::request<boost::beast::http::empty_body> request,
                          std::function<WebSocketHandlers(std::shared_ptr<WebSocket>)> on_upgrade,
                          ServerLink& exchange, std::shared_ptr<LinkHost> server);
