// The loopback server module on a private io_context: heads judged before bodies, limits, the cap,
// deadlines, accept after running out of descriptors, handler faults, and the WebSocket upgrade.
#include <utility>

#include "core/http_server.hpp"
#include "core/runtime.hpp"
#include "support/http.hpp"
#include "support/ws_client.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;

namespace {

// Returns only when the peer closes or the read fails, so the request has to be one after which
// the server closes: a refusal, or one with "Connection: close". On a connection that is kept
// alive it would block. With empty `bytes` it just reads what is still to come. MSG_NOSIGNAL turns
// writing to a closed peer into an error instead of a signal that ends the test process.
std::string send_and_read(int fd, const std::string& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(got));
    return reply;
}

// Runs one server on an io_context driven by a second thread, while the test's own thread plays
// the client with blocking sockets. What handlers share with a test is therefore atomic or behind
// a lock.
class Server : public ::testing::Test {
protected:
    // The server is listening before its thread starts, so a test can read port() and connect
    // right after this returns; the connection waits in the backlog until the thread accepts it.
    void start(HttpHandlers handlers, HttpServerLimits limits = {}) {
        auto started = HttpServer::start(io, "test server", std::move(handlers), limits);
        ASSERT_TRUE(started) << started.error();
        server = *started;
        thread = std::thread([this] { run_io_guarded(io, "test-io"); });
    }
    void TearDown() override {
        // A late answerer drops its hold on a connection when it ends: that must happen while the
        // io_context the connection's socket is registered with still exists.
        std::vector<std::thread> ended;
        {
            std::lock_guard guard(answerers_lock);
            // Taken out under the lock but joined outside it, so that a handler calling
            // answer_later on the io thread meanwhile is not blocked by the joins.
            ended.swap(answerers);
        }
        for (auto& answerer : ended)
            answerer.join();
        if (server)
            server->stop();
        // Without the guard and after the stop, the run on the other thread returns and the join
        // below can finish.
        work.reset();
        io.stop();
        // Not joinable when the test never got as far as starting the thread; joining it then
        // would throw.
        if (thread.joinable())
            thread.join();
    }

    // Runs `answer` on a thread of its own, as a handler that answers from elsewhere does.
    void answer_later(std::function<void()> answer) {
        // Called from handlers on the io thread, while TearDown takes the list from the test's
        // thread.
        std::lock_guard guard(answerers_lock);
        answerers.emplace_back(std::move(answer));
    }

    // Answers POST /echo with its body; 403 for anything without the token.
    static HttpHandlers echo(std::atomic<int>* bodies = nullptr) {
        HttpHandlers handlers;
        handlers.on_head = [](const HttpHead& head) {
            // Decided from the head alone, so a request without the token is refused before any of
            // its body is read.
            if (!head.header_equals_secret("X-Token", "secret"))
                return HeadVerdict::answer_now(403);
            // Allows 64 bytes of body; the tests send 65 to go just past it.
            return HeadVerdict::read_body(64);
        };
        handlers.on_body = [bodies](const HttpHead&, std::string body, HttpRespond respond) {
            // The counter is optional: tests that do not count bodies pass none.
            if (bodies)
                ++*bodies;
            respond({200, body, "text/plain"});
        };
        return handlers;
    }

    // Declared first and so destroyed last: the work guard and the server below both depend on it.
    asio::io_context io;
    // Keeps the run from returning while there is nothing to do, such as between two requests.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::shared_ptr<HttpServer> server;
    std::thread thread;
    std::mutex answerers_lock;
    std::vector<std::thread> answerers;
};

TEST_F(Server, JudgesTheHeadBeforeAnyBodyAndBoundsTheBody) {
    std::atomic<int> bodies{0};
    start(echo(&bodies));
    uint16_t port = server->port();
    // A body that never comes: the refusal does not wait for it.
    int fd = connect_loopback(port);
    // Announces a million bytes and sends none. A server that waited for the body would leave this
    // call blocked; that it returns also shows that the connection was closed after the refusal.
    auto refused = send_and_read(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
    ::close(fd);
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 403 ")) << refused;

    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string body;
    } cases[] = {
        {"accepted", http_request("POST", "/echo", "X-Token: secret\r\n", "hello"), 200, "hello"},
        {"header name in another case", http_request("POST", "/echo", "x-token: secret\r\n", "hi"), 200,
         "hi"},
        {"body over the limit", http_request("POST", "/echo", "X-Token: secret\r\n", std::string(65, 'a')),
         413, ""},
        {"wrong token", http_request("POST", "/echo", "X-Token: secreT\r\n", "x"), 403, ""},
        {"head over the limit",
         http_request("POST", "/echo", "X-Token: secret\r\nX-Big: " + std::string(20000, 'h') + "\r\n", "x"),
         431, ""},
    };
    // Every case uses a connection of its own, so a refusal cannot affect the next one.
    for (const auto& c : cases) {
        auto answer = raw_request(port, c.request);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.body, c.body) << c.name;
    }
    // Just the two requests answered 200 reached the body handler; those refused with 403, 413 or
    // 431 never did.
    EXPECT_EQ(bodies.load(), 2);
}

TEST_F(Server, KeepsAliveAndAnswersLaterFromAnotherThread) {
    HttpHandlers handlers;
    handlers.on_head = [](const HttpHead&) { return HeadVerdict::read_body(1024); };
    handlers.on_body = [this](const HttpHead& head, std::string, HttpRespond respond) {
        // The target is copied because `head` is a reference, and the answer runs after the
        // handler has returned.
        answer_later([respond, target = head.target] {
            // Long enough for the handler to return first, so the answer really comes from outside
            // it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            respond({200, target, {}});
        });
    };
    start(std::move(handlers));
    int fd = connect_loopback(server->port());
    // Both requests go out in one send, so the second is already waiting while the first is being
    // answered. Its "Connection: close" is what ends the reading below.
    std::string two =
        "GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string reply = send_and_read(fd, two);
    ::close(fd);
    // The blank line ends the head, so a target right after it is the body of that answer.
    EXPECT_NE(reply.find("\r\n\r\n/one"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\n\r\n/two"), std::string::npos) << reply;
}

// The socket descriptors of this process, with their targets.
std::map<int, std::string> socket_descriptors() {
    std::map<int, std::string> sockets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor can be gone by the time its link is read. The error then leaves the target
        // empty, and the entry is skipped instead of throwing.
        std::error_code ec;
        auto target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (target.starts_with("socket:"))
            sockets[std::stoi(entry.path().filename().string())] = target;
    }
    return sockets;
}

// The listening socket and an accepted one, held open by keep-alive, never reach a child.
TEST_F(Server, ItsSocketsAreCloseOnExec) {
    // Taken before the start, so that sockets the process already had are not counted as the
    // server's.
    auto before = socket_descriptors();
    start(echo());
    int fd = connect_loopback(server->port());
    std::string request = http_request("POST", "/echo", "X-Token: secret\r\n", "kept");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    // Stops at the expected body instead of at the close: the connection has to stay open, or the
    // accepted socket would be gone before it is looked at.
    for (ssize_t got; !reply.ends_with("kept") && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(got));
    ASSERT_TRUE(reply.ends_with("kept")) << reply;
    int sockets = 0;
    for (const auto& [number, target] : socket_descriptors()) {
        // Leaves out the client's end and what was open before; the rest belongs to the server.
        if (number == fd || before.contains(number))
            continue;
        ++sockets;
        EXPECT_TRUE(::fcntl(number, F_GETFD) & FD_CLOEXEC) << "descriptor " << number << " " << target;
    }
    // Without this count the loop above would also pass if it had found no socket at all.
    EXPECT_GE(sockets, 2) << "the listening socket and the accepted one";
    ::close(fd);
}

// A held answer keeps a read on the connection: a next request sent meanwhile is kept for later, and
// a peer that leaves is told to the handler once.
TEST_F(Server, AHeldAnswerNoticesItsPeerLeavingAndKeepsWhatItSendsMeanwhile) {
    // Guards `held`, which the handler fills on the io thread and the test reads on its own.
    std::mutex lock;
    std::vector<HttpRespond> held;
    std::atomic<int> gone{0};
    HttpHandlers handlers;
    handlers.on_head = [](const HttpHead&) { return HeadVerdict::read_body(1024); };
    handlers.on_held_body = [&](const HttpHead& head, std::string, HttpRespond respond) {
        std::lock_guard guard(lock);
        // Wraps the answer so that it replies with the request's own target whatever it is given;
        // the test can then call it with an empty response.
        held.push_back([respond, target = head.target](HttpResponse) { respond({200, target, {}}); });
        // The returned function is what the server calls when the peer leaves before the answer;
        // here it only counts.
        return std::function<void()>([&gone] { gone++; });
    };
    start(std::move(handlers));
    // Waits up to five seconds for the request with this number, counted from 1, to reach the
    // handler, and then answers it from the test's thread.
    auto answer_held = [&](size_t count) {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < until;) {
            {
                std::lock_guard guard(lock);
                if (held.size() >= count) {
                    held[count - 1]({});
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "request " << count << " was not held";
    };

    int fd = connect_loopback(server->port());
    std::string one = "GET /one HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, one.data(), one.size(), MSG_NOSIGNAL);
    // Gives the first request time to be held, so that the second arrives while its answer is
    // still owed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string two = "GET /two HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(fd, two.data(), two.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    answer_held(1);
    // The second request may reach the handler only after the first is answered; the wait inside
    // covers that.
    answer_held(2);
    // Sends nothing more and collects both answers until the server closes, as the second request
    // asked.
    std::string reply = send_and_read(fd, "");
    ::close(fd);
    EXPECT_NE(reply.find("\r\n\r\n/one"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\n\r\n/two"), std::string::npos) << reply;
    // Both answers were given while the client was still connected, so no leaving was reported.
    EXPECT_EQ(gone.load(), 0);

    fd = connect_loopback(server->port());
    std::string three = "GET /three HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, three.data(), three.size(), MSG_NOSIGNAL);
    // The request must be held before the client closes, otherwise there would be no held answer
    // whose peer could leave.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < until;) {
        {
            std::lock_guard guard(lock);
            if (held.size() == 3)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
    // The close is noticed on the io thread, so the count is polled for up to five seconds.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         gone.load() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gone.load(), 1);
    answer_held(3); // dropped: nobody is there to read it
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The late answer must not report the leaving a second time, nor keep the connection counted.
    EXPECT_EQ(gone.load(), 1);
    EXPECT_EQ(server->connection_count(), 0u);
}

// A throw from either handler becomes a 500 with its message in the body. The second request goes
// to the same server, which shows that the first throw did not end the io thread.
TEST_F(Server, AHandlerThatThrowsIsAnsweredAndTheServerGoesOn) {
    HttpHandlers handlers;
    handlers.on_head = [](const HttpHead& head) {
        if (head.target == "/head")
            throw std::runtime_error("head broke");
        return HeadVerdict::read_body(64);
    };
    handlers.on_body = [](const HttpHead&, std::string, HttpRespond) -> void {
        throw std::runtime_error("body broke");
    };
    start(std::move(handlers));
    auto head = raw_request(server->port(), http_request("POST", "/head", "", "x"));
    EXPECT_EQ(head.status, 500);
    EXPECT_EQ(head.body, "internal error: head broke");
    auto body = raw_request(server->port(), http_request("POST", "/body", "", "x"));
    EXPECT_EQ(body.status, 500);
    EXPECT_EQ(body.body, "internal error: body broke");
}

TEST_F(Server, IdleConnectionsMakeRoomAndCloseAtTheDeadline) {
    HttpServerLimits limits;
    limits.max_connections = 16;
    // Half a second, so the five seconds allowed for the close below are ample margin.
    limits.read_deadline = std::chrono::milliseconds(500);
    start(echo(), limits);
    std::vector<int> idle;
    // 60 connections against a cap of 16: the server has to give up idle ones to let new ones in.
    for (int i = 0; i < 60; ++i)
        idle.push_back(connect_loopback(server->port()));
    // Far more idle connections than the cap: a real request still gets its answer.
    auto answer = raw_request(server->port(), http_request("POST", "/echo", "X-Token: secret\r\n", "real"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "real");
    // The bound allows one connection above the cap of 16.
    EXPECT_LE(server->connection_count(), 17u);
    // The last idle one was still held; the deadline closes it.
    EXPECT_TRUE(closed_within(idle.back(), std::chrono::seconds(5)));
    for (int fd : idle)
        ::close(fd);
}

TEST_F(Server, AcceptResumesOnceDescriptorsComeBack) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks need descriptors (a pipe per memory probe) and fail without them.
    GTEST_SKIP() << "running out of descriptors on purpose misleads the sanitizers";
#endif
    start(echo());
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // The new limit is set relative to what is open now, because the number of descriptors in use
    // differs from run to run.
    size_t open_now = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        (void)entry, ++open_now;
    rlimit lowered = saved;
    // Both ends of a connection live in this process, so 12 spare descriptors last for about six
    // connections, far fewer than the 40 tried. Only the soft limit is lowered, so it can be
    // raised again without privileges.
    lowered.rlim_cur = open_now + 12;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Clients and the server's accepted ends share the descriptors until accept fails.
    std::vector<int> clients;
    for (int i = 0; i < 40; ++i)
        if (int fd = connect_loopback(server->port()); fd >= 0)
            clients.push_back(fd);
    // Leaves time for accept to fail for want of descriptors before they are given back.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd : clients)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    HttpAnswer answer;
    // Accept may take a while to resume, so the request is repeated up to 50 times with 100 ms
    // between failed tries.
    for (int attempt = 0; attempt < 50 && answer.status != 200; ++attempt) {
        answer = raw_request(server->port(), http_request("POST", "/echo", "X-Token: secret\r\n", "back"));
        if (answer.status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "back");
}

// A client frame: FIN, text, masked with a zero key (the server must unmask; a zero key is allowed).
std::string masked_text_frame(const std::string& text) {
    // 0x81 is the FIN bit with opcode 1, text. The second byte is the mask bit and the length, so
    // "hi" gives 0x82. This short form holds at most 125 bytes, since 126 and 127 announce a
    // longer length field.
    std::string frame = {static_cast<char>(0x81), static_cast<char>(0x80 | text.size()), 0, 0, 0, 0};
    return frame + text;
}

TEST_F(Server, UpgradesToAWebSocketThatEchoes) {
    std::atomic<bool> closed{false};
    HttpHandlers handlers;
    handlers.on_head = [&closed](const HttpHead& head) {
        if (head.target != "/ws")
            return HeadVerdict::answer_now(404);
        return HeadVerdict::upgrade([&closed](std::shared_ptr<WebSocket> socket) {
            WebSocketHandlers events;
            // The handler holds the socket weakly, so that it does not itself keep the socket
            // alive after the connection has ended.
            std::weak_ptr<WebSocket> weak = socket;
            events.on_message = [weak](const std::string& message, bool) {
                if (auto open = weak.lock()) {
                    open->send("echo " + message, false, {});
                    // Asks for the next message once this one has been answered.
                    open->read_next();
                }
            };
            events.on_closed = [&closed] { closed = true; };
            return events;
        });
    };
    start(std::move(handlers));
    int fd = connect_loopback(server->port());
    std::string handshake =
        "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ::send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    // Reads just until the head is complete: the upgraded connection stays open, so waiting for
    // its end would block.
    while (reply.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        reply.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 101 ")) << reply;
    // The accept value that the WebSocket standard gives for the sample key sent above.
    EXPECT_NE(reply.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
    std::string frame = masked_text_frame("hi");
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    // Bytes that came in the same read as the head already belong to the frame and are kept.
    std::string echoed = reply.substr(reply.find("\r\n\r\n") + 4);
    // Nine bytes are the two of the frame header and the seven of "echo hi". The second header
    // byte is a bare 0x07, as a server's frames are not masked.
    while (echoed.size() < 9) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        echoed.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(echoed, std::string("\x81\x07") + "echo hi");
    ::close(fd);
    // The client left without a closing frame, and on_closed must still be called; the wait is at
    // most about two seconds.
    for (int i = 0; i < 100 && !closed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(server->connection_count(), 0u);
}

// Shared pieces leave as one frame holding them in order, beside a plain frame sent after them.
TEST_F(Server, AWebSocketFrameOfPiecesArrivesWhole) {
    HttpHandlers handlers;
    handlers.on_head = [](const HttpHead&) {
        return HeadVerdict::upgrade([](std::shared_ptr<WebSocket> socket) {
            auto piece = [](std::string text) {
                return std::make_shared<const std::string>(std::move(text));
            };
            // Both sends happen before the handlers are even returned, so frames have to be
            // accepted that early. The empty piece adds nothing, and 70006 bytes in total are more
            // than a 16-bit length can hold, which calls for the longest length form.
            socket->send_pieces({piece("con"), piece(""), piece(std::string(70000, 's')), piece("ole")}, true,
                                {});
            socket->send("after", false, {});
            return WebSocketHandlers{};
        });
    };
    start(std::move(handlers));
    WsClient client(server->port(), "Host: x\r\n");
    auto frame = client.next();
    ASSERT_TRUE(frame);
    // Opcode 2 is a binary frame, as asked for by the `true` in send_pieces.
    EXPECT_EQ(frame->opcode, 2);
    EXPECT_TRUE(frame->fin);
    EXPECT_EQ(frame->payload, "con" + std::string(70000, 's') + "ole");
    EXPECT_EQ(client.next_text(), "after");
}

// Upgraded sockets never take the whole cap: a quarter of it stays for plain requests.
TEST_F(Server, WebSocketsLeaveAQuarterOfTheCapToRequests) {
    HttpServerLimits limits;
    limits.max_connections = 16;
    HttpHandlers handlers = echo();
    // The capture copies the echo handler before the assignment replaces it, so requests for other
    // targets are still judged by the token.
    handlers.on_head = [plain = handlers.on_head](const HttpHead& head) {
        if (head.target != "/ws")
            return plain(head);
        return HeadVerdict::upgrade([](std::shared_ptr<WebSocket>) { return WebSocketHandlers{}; });
    };
    start(std::move(handlers), limits);
    std::string upgrade = "Host: x\r\n";
    std::vector<std::unique_ptr<WsClient>> sockets;
    // A quarter of 16 is 4, so 12 sockets fit and the next upgrade is answered 503.
    for (int i = 0; i < 12; ++i) {
        sockets.push_back(std::make_unique<WsClient>(server->port(), upgrade));
        ASSERT_EQ(sockets.back()->status(), 101) << i;
    }
    EXPECT_EQ(WsClient(server->port(), upgrade).status(), 503);
    for (int i = 0; i < 4; ++i) {
        auto answer =
            raw_request(server->port(), http_request("POST", "/echo", "X-Token: secret\r\n", "room"));
        EXPECT_EQ(answer.status, 200);
    }
    // A socket that ends gives its place back.
    sockets.pop_back();
    int status = 0;
    // The place is free only once the server has noticed the close, so the upgrade is tried up to
    // 100 times, 20 ms apart.
    for (int attempt = 0; attempt < 100 && status != 101; ++attempt) {
        status = WsClient(server->port(), upgrade).status();
        if (status != 101)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, 101);
}

// A peer that takes nothing ends its socket at the write deadline instead of holding the frame.
TEST_F(Server, AWebSocketWriteThatIsNotTakenInTimeEndsTheSocket) {
    // Starts at -1 so that "never reported" can be told from 0, reported as failed, and 1,
    // reported as sent.
    std::atomic<int> written{-1};
    std::atomic<bool> closed{false};
    HttpHandlers handlers;
    handlers.on_head = [&](const HttpHead&) {
        return HeadVerdict::upgrade([&](std::shared_ptr<WebSocket> socket) {
            // 64 MiB are meant to be far more than the socket buffers take in, so the write stays
            // unfinished as long as the client does not read.
            socket->send(std::string(64 * 1024 * 1024, 'x'), true, [&](bool ok) { written = ok; });
            WebSocketHandlers events;
            events.on_closed = [&closed] { closed = true; };
            return events;
        });
    };
    HttpServerLimits limits;
    limits.websocket_write_deadline = std::chrono::milliseconds(300);
    start(std::move(handlers), limits);
    int fd = connect_loopback(server->port());
    // A small receive buffer makes the client's side fill up early. The client never calls recv,
    // not even for the reply to its handshake.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string handshake =
        "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ::send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL);
    // Up to ten seconds for a deadline of 300 ms, which leaves room on a slow machine.
    for (int i = 0; i < 500 && !closed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(closed.load());
    // The sender is told of the failure too: its callback ran with false and was not simply
    // dropped.
    EXPECT_EQ(written.load(), 0);
    ::close(fd);
}

} // namespace
