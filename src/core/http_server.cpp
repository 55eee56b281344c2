// The loopback HTTP and WebSocket server: it accepts and holds the connections, each served by its
// link (http_link.cpp, websocket_link.cpp, the only files of the tree that see Beast). Every server
// of the application stands on the small interface in http_server.hpp.
//
// Answers given from other threads are posted onto the server's strand.
#include "core/http_server.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/server_links.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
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

std::string error_text(const error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// A limit that cannot be read or is infinite becomes the largest size_t, so the quarter of it
// taken in the constructor does not lower the cap in practice.
size_t fd_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<size_t>::max();
    return static_cast<size_t>(limit.rlim_cur);
}

// The mutable connection state (links_, websockets_ and the flags) is touched only on the strand,
// so it needs no lock. Handlers posted or left pending capture shared_from_this(), which keeps the
// server alive until they have run and requires that a shared_ptr owns it.
class ServerImpl final : public HttpServer, public LinkHost, public std::enable_shared_from_this<ServerImpl> {
public:
    ServerImpl(asio::io_context& io, std::string name, HttpHandlers handlers, HttpServerLimits limits)
        : strand_(asio::make_strand(io)), acceptor_(strand_), retry_(strand_), name_(std::move(name)),
          handlers_(std::move(handlers)), limits_(limits) {
        // With 512 connections asked for and a descriptor limit of 1024, cap_ is min(512, 256) =
        // 256 and websocket_cap_ is 192. The floor of 16 wins even over a smaller configured
        // maximum.
        cap_ = std::max<size_t>(16, std::min(limits_.max_connections, fd_limit() / 4));
        websocket_cap_ = cap_ - cap_ / 4;
    }

    // The error is the system's text.
    Result<void> bind(uint16_t port) {
        error_code ec;
        tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), port);
        // Made here rather than by Asio, which makes it without close-on-exec.
        int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listening < 0)
            return fail(os_error(errno));
        acceptor_.assign(where.protocol(), listening, ec);
        // Once assign() succeeds the acceptor owns the descriptor and closes it itself, so only a
        // failed assign() needs the close by hand.
        if (ec)
            ::close(listening);
        // A fixed port may still have old connections in TIME_WAIT from an earlier run, which
        // would make bind() fail without this option. Port 0 lets the system pick a free one. Each
        // step runs only while ec is clear, so the first failure is the one reported.
        if (!ec && port != 0)
            acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor_.bind(where, ec);
        if (!ec)
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            return fail(error_text(ec));
        // Read back because port 0 leaves the choice to the system. It is written before begin()
        // posts any work, so port() can read it without the strand.
        port_ = acceptor_.local_endpoint().port();
        return {};
    }

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the object. Call it after bind() has succeeded.
    void begin() {
        asio::post(strand_, [self = shared_from_this()] { self->accept_next(); });
    }

    uint16_t port() const override { return port_; }
    // Reads the atomic copy of the list's size, since links_ itself may be touched only on the
    // strand.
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
            for (auto& weak : std::list<std::weak_ptr<ServerLink>>(self->links_))
                if (auto link = weak.lock(); link && link->idle())
                    link->shut();
            // The retry timer can serve as the grace timer because stop_accepting() has just ended
            // its other use. The handler ignores its error code, so a stop() during the grace
            // period, which cancels the timer, brings the handler forward.
            self->retry_.expires_after(grace);
            self->retry_.async_wait([self](error_code) { self->shut_links(false); });
        });
    }

    // Everything below runs on the strand.
    ServerStrand& strand() override { return strand_; }
    const HttpHandlers& handlers() const override { return handlers_; }
    const HttpServerLimits& limits() const override { return limits_; }
    const std::string& name() const override { return name_; }

    void add(const std::shared_ptr<ServerLink>& link) override {
        links_.push_back(link);
        // A std::list iterator stays valid while other entries come and go, so remove() can erase
        // this link without a search.
        link->place = std::prev(links_.end());
        link->listed = true;
        count_.store(links_.size());
    }

    void remove(ServerLink& link) override {
        // A second removal must do nothing: place is no longer a valid iterator after the first,
        // and erasing it again would be undefined behaviour.
        if (!link.listed)
            return;
        links_.erase(link.place);
        link.listed = false;
        count_.store(links_.size());
    }

    bool draining() const override { return draining_; }

    bool websocket_room() const override { return websockets_ < websocket_cap_; }
    void websocket_opened() override { ++websockets_; }
    // Must be paired with one websocket_opened(): the count is unsigned, so going below zero would
    // wrap to a huge number and websocket_room() would refuse every upgrade.
    void websocket_closed() override { --websockets_; }

    // Swaps one link for another without consulting cap_, as the total stays the same. The fresh
    // link goes to the end of the list and so counts as the newest.
    void replace(ServerLink& old_link, const std::shared_ptr<ServerLink>& fresh) override {
        remove(old_link);
        add(fresh);
    }

private:
    void accept_next() {
        // A retry wait that had already expired when it was cancelled still arrives without an
        // error, so the flag is checked here too.
        if (stopped_)
            return;
        // One accept is pending at a time: on_accept() leads to the next on each path except a
        // stop, either directly or after the retry pause.
        acceptor_.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
            self->on_accept(ec, std::move(socket));
        });
    }

    void on_accept(error_code ec, tcp::socket socket);

    void stop_accepting() {
        // Closing the acceptor aborts a pending accept, but one that has already completed still
        // reaches on_accept() as a success; this flag turns it away.
        stopped_ = true;
        error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
    }

    // Walks a copy of the list, so a link that takes itself out of links_ during shut() cannot
    // invalidate the iteration.
    void shut_links(bool websockets_too) {
        for (auto& weak : std::list<std::weak_ptr<ServerLink>>(links_))
            if (auto link = weak.lock(); link && (websockets_too || !link->upgraded()))
                link->shut();
    }

    // Closes the oldest connection still waiting for a head; false when every one is busy.
    bool evict_idle() {
        // Links are appended as they arrive, so the first idle one is the oldest. Walking links_
        // itself works because the loop is left right after shut(), even if that erases the entry.
        for (auto& weak : links_)
            if (auto link = weak.lock(); link && link->idle()) {
                link->shut();
                return true;
            }
        return false;
    }

    void retry_later(const error_code& ec) {
        // Only the first failure of a run is logged; on_accept() clears the flag at the next
        // success. Otherwise a lasting failure would add a line after every pause.
        if (!accept_failing_)
            log_warn(name_ + ": accept failed: " + error_text(ec) + "; trying again");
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

    ServerStrand strand_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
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

void ServerImpl::on_accept(error_code ec, tcp::socket socket) {
    // A socket accepted just before the stop is closed by its destructor on return.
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
    // At the cap, a newcomer takes the place of an idle connection. If all are busy, the newcomer
    // is closed without an answer and accepting goes on.
    if (links_.size() >= cap_ && !evict_idle()) {
        error_code ignored;
        socket.close(ignored);
        return accept_next();
    }
    start_http_link(std::move(socket), shared_from_this());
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
