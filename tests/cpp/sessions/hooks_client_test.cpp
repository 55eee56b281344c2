// The real `tallowbrook --hook` against a stand-in server on 127.0.0.1 that records each request.
#include "core/json.hpp"
#include "core/process.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the built program with --hook as a child process and judges it from outside: what it posts,
// what it prints, its exit code and the time it takes. A test writes an endpoint file, and
// HookClient passes its path and a temp home through the environment to run_client, which feeds
// stdin on one thread while reading the output on another. RecordingServer handles one connection
// at a time on a loopback port and stores each request with a complete head, for the test to fetch
// after the client has ended. Exit code 0 is expected in every test, including those where nothing
// can be delivered.
struct ClientRun {
    int exit_code = -1;
    std::chrono::milliseconds elapsed{0};
    std::string output; // stdout and stderr together
};

// Runs the real client with `input` on stdin; env entries "NAME=value" are added, names alone removed.
ClientRun run_client(const std::string& input, const std::vector<std::string>& env_changes) {
    std::signal(SIGPIPE, SIG_IGN); // the client stops reading stdin at 2 MiB
    auto env = current_environment();
    for (const auto& change : env_changes) {
        // The first equals sign divides name from value, so "NAME=" sets an empty variable while
        // "NAME" removes it. Removal matches the name together with its equals sign, which spares
        // longer names that begin the same way.
        auto equals = change.find('=');
        if (equals == std::string::npos)
            std::erase_if(env, [&](const std::string& entry) { return entry.rfind(change + "=", 0) == 0; });
        else
            env_set(env, change.substr(0, equals), change.substr(equals + 1));
    }
    SpawnOptions options;
    options.argv = {(build_dir() / "tallowbrook").string(), "--hook"};
    options.env = env;
    options.stdin_pipe = true;
    options.capture_stdout = true;
    // With stderr merged in, the checks for empty output also catch error messages.
    options.stderr_to_stdout = true;
    auto start = std::chrono::steady_clock::now();
    auto child = spawn_process(options);
    if (!child) {
        ADD_FAILURE() << child.error();
        // The default exit code of -1 makes the caller's check for 0 fail too, so a client that
        // never started cannot pass.
        return {};
    }
    // Input of up to 3 MiB is far more than a pipe holds. Writing it on the thread that reads the
    // output could leave parent and child each waiting for the other.
    std::thread feeder([in = std::move(child->in), input]() mutable {
        for (size_t at = 0; at < input.size();) {
            ssize_t put = ::write(in.get(), input.data() + at, input.size() - at);
            // With SIGPIPE ignored, a client that has closed its end shows up here as a failed
            // write; otherwise the signal would end the whole test process.
            if (put <= 0)
                break;
            at += static_cast<size_t>(put);
        }
        // Closing the pipe is what tells the client that its input has ended; until then it could
        // go on waiting for more.
        in.reset();
    });
    ClientRun run;
    char buffer[4096];
    // Reads until the writing ends of the pipe are closed, and only then is the process waited
    // for, so a client with much to print cannot get stuck on a full pipe.
    for (ssize_t got; (got = ::read(child->out.get(), buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<size_t>(got));
    child->out.reset();
    run.exit_code = wait_process(child->pid).code;
    run.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The thread must be joined before it goes out of scope, since destroying a joinable
    // std::thread terminates the program.
    feeder.join();
    return run;
}

// Binds with port 0, so the system picks a free one, and getsockname reads back which it was. The
// port is returned through the reference in host byte order, and the caller owns the descriptor.
int listen_loopback(int backlog, uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    port = ntohs(address.sin_port);
    return fd;
}

struct Request {
    std::string head;
    std::string body;
};

// Records every request it receives; answers 204 unless told to stay silent.
class RecordingServer {
public:
    // Listening begins before the thread does, so port() is valid as soon as the constructor
    // returns and an early client waits in the backlog. The thread is started in the body, when
    // lock_ and requests_ already exist although they are declared after it.
    explicit RecordingServer(bool answers = true) : answers_(answers) {
        fd_ = listen_loopback(16, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~RecordingServer() {
        // The flag is set first, then shutdown wakes a thread blocked in accept, which returns an
        // error and ends serve. The join comes last because the thread uses the members until
        // then.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    uint16_t port() const { return port_; }
    std::vector<Request> requests() {
        std::lock_guard guard(lock_);
        // Hands out a copy made under the lock, so the caller can look through it while the server
        // thread goes on adding.
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            int peer = ::accept(fd_, nullptr, nullptr);
            if (peer < 0)
                return;
            std::string data;
            char buffer[65536];
            size_t head_end = std::string::npos;
            size_t wanted = 0;
            for (;;) {
                ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                data.append(buffer, static_cast<size_t>(got));
                // TCP may deliver a request in pieces, so the end of the head is searched in all
                // data so far, and only until it is found once.
                if (head_end == std::string::npos &&
                    (head_end = data.find("\r\n\r\n")) != std::string::npos) {
                    auto at = data.find("Content-Length: ");
                    // 16 is the length of "Content-Length: ". If the header is missing, find
                    // returns npos, which is not below head_end, so the wanted length is 0; the
                    // same comparison ignores a match inside the body.
                    wanted = at < head_end ? std::stoul(data.substr(at + 16)) : 0;
                }
                // The 4 counts the blank line that closes the head. A head of 150 bytes before it
                // with a body of 13 is complete at 167 bytes.
                if (head_end != std::string::npos && data.size() >= head_end + 4 + wanted)
                    break;
            }
            // The request is stored before the answer goes out, so a client that waited for its
            // answer has left its record by the time it ends. A connection closed before the head
            // was complete leaves none, but one cut off within its body is kept with what arrived.
            if (head_end != std::string::npos) {
                std::lock_guard guard(lock_);
                requests_.push_back({data.substr(0, head_end + 4), data.substr(head_end + 4)});
            }
            if (answers_) {
                std::string answer = "HTTP/1.1 204 No Content\r\n\r\n";
                (void)!::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            } else {
                // Holding the connection open for 1.5 seconds outlasts the client's own time-out,
                // so the client has to be the one that gives up.
                std::this_thread::sleep_for(1500ms);
            }
            ::close(peer);
        }
    }

    bool answers_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex lock_;
    std::vector<Request> requests_;
};

class HookClient : public ::testing::Test {
protected:
    TempDir home;
    fs::path endpoint = home / "endpoint.json";
    RecordingServer server;

    // `extra` lands between the token and the port, so it must bring its own trailing comma, as in
    // "\"version\": 3, ".
    void write_endpoint(uint16_t port, const std::string& extra = "") {
        write_text(endpoint, "{\"token\": \"abc123\", " + extra + "\"port\": " + std::to_string(port) +
                                 ", \"pid\": 7}");
    }
    ClientRun run(const std::string& input, std::vector<std::string> env) {
        env.push_back("TALLOWBROOK_ENDPOINT_FILE=" + endpoint.string());
        env.push_back("HOME=" + home.path().string());
        return run_client(input, env);
    }
};

TEST_F(HookClient, PostsTheEventCompactWithItsTabAndTheFixedHead) {
    write_endpoint(server.port());
    std::string big(3 * 1024 * 1024, 'x');
    std::string deep(100000, '[');
    // Valid input is posted without spaces, its keys in their order. A tab replaces an existing
    // tb_tab in place or is added at the end; arrays pass unchanged, and without the variable
    // nothing is added. Empty, broken, cut or too deeply nested input becomes an object holding
    // just the tab.
    struct Case {
        std::string input;
        std::optional<std::string> tab;
        std::string body;
    } cases[] = {
        {"", "t1", R"({"tb_tab":"t1"})"},
        {"[1, 2]", "t1", "[1,2]"},
        {R"({"session_id": "s", "tb_tab": "old", "cwd": "/p"})", "t2",
         R"({"session_id":"s","tb_tab":"t2","cwd":"/p"})"},
        {R"({"z": 1, "a": {"y": 2, "b": 3}})", "", R"({"z":1,"a":{"y":2,"b":3},"tb_tab":""})"},
        {"{broken", "t3", R"({"tb_tab":"t3"})"},
        {"\xff\xfe", "t4", R"({"tb_tab":"t4"})"},
        {R"({"a": 1})", std::nullopt, R"({"a":1})"},
        {"{\"m\": \"\xc3\xa9\xe2\x82\xac\"}", std::nullopt, "{\"m\":\"\xc3\xa9\xe2\x82\xac\"}"},
        {"{\"a\": \"" + big + "\"}", "t5", R"({"tb_tab":"t5"})"}, // cut at 2 MiB, so not JSON
        {deep, "t6", R"({"tb_tab":"t6"})"},                       // nested past the limit
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        std::vector<std::string> env;
        // Without a tab the bare name is passed, which removes any variable the test process
        // itself inherited.
        env.push_back(c.tab ? "TALLOWBROOK_TAB=" + *c.tab : "TALLOWBROOK_TAB");
        ClientRun result = run(c.input, env);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, "");
        auto requests = server.requests();
        // Requests pile up in one server over all cases, so counting them shows that each run sent
        // exactly one.
        ASSERT_EQ(requests.size(), ++seen) << c.body;
        const Request& request = requests.back();
        EXPECT_EQ(request.body, c.body);
        // The whole head is compared, so order and spelling of the headers are fixed. The length
        // counts bytes: the body with é and € is 10 characters but 13 bytes.
        EXPECT_EQ(request.head, "POST /hook HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "X-Tallowbrook-Token: abc123\r\nContent-Length: " +
                                    std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n");
    }
}

TEST_F(HookClient, ReadsAnEndpointWithExtraKeysInAnyOrder) {
    write_endpoint(server.port(), "\"version\": 3, ");
    EXPECT_EQ(run("{}", {}).exit_code, 0);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HookClient, EndsQuietlyWithoutAUsableEndpoint) {
    const std::string port = std::to_string(server.port());
    const std::string fifo = (home / "endpoint.fifo").string();
    // Opening a FIFO for reading normally blocks until somebody writes to it, so a client that
    // opened it the plain way would run past the time limit below.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Except in the two cases with a bad number, the files name the port of the live server, so a
    // client that accepted a faulty one would leave a request there. The number 70000 must be
    // refused, not cut to 16 bits, which would make it 4464.
    struct Case {
        const char* what;
        std::optional<std::string> file; // none: no endpoint file at all
        bool empty_variable = false;
        std::string variable = {}; // another endpoint path: a FIFO, a device
    } cases[] = {
        {"no endpoint file", std::nullopt},
        {"pid missing", "{\"port\": " + port + ", \"token\": \"abc123\"}"},
        {"port as text", "{\"port\": \"" + port + "\", \"token\": \"abc123\", \"pid\": 1}"},
        {"port repeated",
         "{\"port\": " + port + ", \"port\": " + port + ", \"token\": \"abc123\", \"pid\": 1}"},
        {"port too large", "{\"port\": 70000, \"token\": \"abc123\", \"pid\": 1}"},
        {"not JSON", "port=" + port},
        {"empty variable", "{\"port\": " + port + ", \"token\": \"abc123\", \"pid\": 1}", true},
        {"a token that would end the header line",
         "{\"port\": " + port + ", \"token\": \"abc\\r\\nX-Other: 1\", \"pid\": 1}"},
        {"a token of other characters", "{\"port\": " + port + ", \"token\": \"not-hex\", \"pid\": 1}"},
        {"port 0", "{\"port\": 0, \"token\": \"abc123\", \"pid\": 1}"},
        {"a file far larger than an endpoint", "{\"pad\": \"" + std::string(8192, 'p') + "\", \"port\": " +
                                                   port + ", \"token\": \"abc123\", \"pid\": 1}"},
        {"a FIFO nobody writes", std::nullopt, false, fifo},
        {"an endless device", std::nullopt, false, "/dev/zero"},
    };
    for (const auto& c : cases) {
        // Cleared each time, so a case without a file does not find the one written for the case
        // before.
        fs::remove(endpoint);
        if (c.file)
            write_text(endpoint, *c.file);
        std::vector<std::string> env = {"TALLOWBROOK_TAB=t"};
        // These cases set the endpoint variable themselves and skip run(), which would add the
        // path of the ordinary endpoint file.
        ClientRun result = c.empty_variable || !c.variable.empty()
                               ? run_client("{}", {"TALLOWBROOK_ENDPOINT_FILE=" + c.variable,
                                                   "HOME=" + home.path().string()})
                               : run("{}", env);
        EXPECT_EQ(result.exit_code, 0) << c.what;
        EXPECT_LT(result.elapsed, 3s) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        // The same server lives through all cases, so one stray request would also fail every case
        // after it.
        EXPECT_EQ(server.requests().size(), 0u) << c.what;
    }
}

// A stale endpoint (nobody listens), a port whose backlog is full (the connection never completes)
// and a server that never answers: each costs at most its time-out, and the exit code stays 0.
TEST_F(HookClient, GivesUpWithinItsTimeOuts) {
    uint16_t stale_port = 0;
    ::close(listen_loopback(1, stale_port));

    uint16_t full_port = 0;
    // Nobody ever accepts on this socket and its backlog is 0, so a few waiting connections are
    // enough to fill it.
    int full = listen_loopback(0, full_port);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connect to a queue that is already full would otherwise hold up
        // the test itself.
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(full_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    // Gives the connections time to settle in the queue before the first client is started.
    std::this_thread::sleep_for(100ms);
    RecordingServer silent(false);

    struct Case {
        const char* what;
        uint16_t port;
    } cases[] = {
        {"stale endpoint", stale_port}, {"full backlog", full_port}, {"silent server", silent.port()}};
    for (const auto& c : cases) {
        write_endpoint(c.port);
        ClientRun result = run(R"({"hook_event_name": "Stop"})", {"TALLOWBROOK_TAB=t"});
        EXPECT_EQ(result.exit_code, 0) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        EXPECT_LT(result.elapsed, 3500ms) << c.what; // five times the client's 700 ms
        std::printf("%s: client ended after %lld ms\n", c.what,
                    static_cast<long long>(result.elapsed.count()));
    }
    // The fillers stay open until here, since closing them earlier could change the state of the
    // queue the client is meant to meet.
    for (int filler : fillers)
        ::close(filler);
    ::close(full);
}

} // namespace
