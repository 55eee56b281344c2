// The loopback HTTP and WebSocket server: it accepts and holds the connections. Each connection is
// served by its link (http_link.cpp, websocket_link.cpp), the only files of the tree that see Beast;
// every server of the application stands on the small interface in http_server.hpp.
#include "core/server_links.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

size_t fd_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<size_t>::max();
    return static_cast<size_t>(limit.rlim_cur);
}

} // namespace

std::string socket_error_text(const error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

HttpServerImpl::HttpServerImpl(asio::io_context& io, std::string name, HttpHandlers handlers,
                               HttpServerLimits limits)
    : strand_(asio::make_strand(io)), acceptor_(strand_), retry_(strand_), name_(std::move(name)),
      handlers_(std::move(handlers)), limits_(limits) {
    cap_ = std::max<size_t>(16, std::min(limits_.max_connections, fd_limit() / 4));
    websocket_cap_ = cap_ - cap_ / 4;
}

Result<void> HttpServerImpl::bind(uint16_t port) {
    error_code ec;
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
        return fail(socket_error_text(ec));
    port_ = acceptor_.local_endpoint().port();
    return {};
}

void HttpServerImpl::begin() {
    asio::post(strand_, [self = shared_from_this()] { self->accept_next(); });
}

void HttpServerImpl::stop() {
    asio::post(strand_, [self = shared_from_this()] {
        self->stop_accepting();
        self->shut_links(true);
    });
}

void HttpServerImpl::stop_after(std::chrono::milliseconds grace) {
    asio::post(strand_, [self = shared_from_this(), grace] {
        self->stop_accepting();
        self->draining_ = true;
        // Connections waiting for a next request have no exchange to finish.
        for (auto& weak : std::list<std::weak_ptr<ServerLink>>(self->links_))
            if (auto link = weak.lock(); link && link->idle())
                link->shut();
        self->retry_.expires_after(grace);
        self->retry_.async_wait([self](error_code) { self->shut_links(false); });
    });
}

void HttpServerImpl::add(const std::shared_ptr<ServerLink>& link) {
    links_.push_back(link);
    link->place = std::prev(links_.end());
    link->listed = true;
    count_.store(links_.size());
}

void HttpServerImpl::remove(ServerLink& link) {
    if (!link.listed)
        return;
    links_.erase(link.place);
    link.listed = false;
    count_.store(links_.size());
}

void HttpServerImpl::replace(ServerLink& old_link, const std::shared_ptr<ServerLink>& fresh) {
    remove(old_link);
    add(fresh);
}

void HttpServerImpl::accept_next() {
    if (stopped_)
        return;
    acceptor_.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
        self->on_accept(ec, std::move(socket));
    });
}

void HttpServerImpl::on_accept(error_code ec, tcp::socket socket) {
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
        error_code ignored;
        socket.close(ignored);
        return accept_next();
    }
    start_http_link(std::move(socket), shared_from_this());
    accept_next();
}

void HttpServerImpl::stop_accepting() {
    stopped_ = true;
    error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
}

void HttpServerImpl::shut_links(bool websockets_too) {
    for (auto& weak : std::list<std::weak_ptr<ServerLink>>(links_))
        if (auto link = weak.lock(); link && (websockets_too || !link->upgraded()))
            link->shut();
}

bool HttpServerImpl::evict_idle() {
    for (auto& weak : links_)
        if (auto link = weak.lock(); link && link->idle()) {
            link->shut();
            return true;
        }
    return false;
}

void HttpServerImpl::retry_later(const error_code& ec) {
    if (!accept_failing_)
        log_warn(name_ + ": accept failed: " + socket_error_text(ec) + "; trying again");
    accept_failing_ = true;
    // Out of descriptors: an idle connection gives one back.
    if (ec == asio::error::no_descriptors || ec.value() == ENFILE)
        evict_idle();
    retry_.expires_after(limits_.accept_retry);
    retry_.async_wait([self = shared_from_this()](error_code waited) {
        if (!waited)
            self->accept_next();
    });
}

Result<std::shared_ptr<HttpServer>> HttpServer::start(asio::io_context& io, std::string name,
                                                      HttpHandlers handlers, HttpServerLimits limits) {
    auto server = std::make_shared<HttpServerImpl>(io, std::move(name), std::move(handlers), limits);
    if (auto bound = server->bind(0); !bound)
        return fail("bind: " + bound.error());
    server->begin();
    return std::shared_ptr<HttpServer>(server);
}

Result<std::shared_ptr<HttpServer>> HttpServer::start_on(asio::io_context& io, std::string name,
                                                         uint16_t port, HttpHandlers handlers,
                                                         HttpServerLimits limits) {
    auto server = std::make_shared<HttpServerImpl>(io, std::move(name), std::move(handlers), limits);
    TRY_VOID(server->bind(port));
    server->begin();
    return std::shared_ptr<HttpServer>(server);
}
