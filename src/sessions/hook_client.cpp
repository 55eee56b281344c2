// Runs for every hook event Claude Code fires, so it stays small: plain sockets, no threads, no
// runtime, nothing beyond stdin, the endpoint file and one loopback POST.
#include "sessions/hook_client.hpp"

#include "core/json.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "sessions/hook_endpoint.hpp"
#include "sessions/hook_json.hpp"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t stdin_limit = 2 * 1024 * 1024;
constexpr int connect_timeout_ms = 300;
constexpr int io_timeout_ms = 700;
// Claude Code ends a hook command after its own time-out (60 s unless the settings say otherwise):
// a writer that never closes our input is not waited for longer.
constexpr auto stdin_time_limit = std::chrono::seconds(60);
// An endpoint file is about 80 bytes; anything much larger is not one.
constexpr size_t endpoint_limit = 4096;

using Clock = std::chrono::steady_clock;

// Waits for input until the deadline; false when it has passed.
bool readable_before(int fd, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

std::string read_stdin() {
    std::string input;
    char buffer[65536];
    Clock::time_point deadline = Clock::now() + stdin_time_limit;
    while (input.size() < stdin_limit) {
        if (!readable_before(0, deadline))
            break; // given up: what was read so far is used
        size_t want = std::min(sizeof buffer, stdin_limit - input.size());
        ssize_t got = ::read(0, buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // end of input, or a failure: what was read so far is used
        input.append(buffer, static_cast<size_t>(got));
    }
    return input;
}

// The endpoint file: a regular file of a few bytes. A FIFO, a device or a large file is refused
// without waiting on it or reading it whole.
std::optional<std::string> read_endpoint_file(const std::filesystem::path& path) {
    size_t size = 0;
    auto text = read_file_limited(path, endpoint_limit, size);
    if (!text || !*text || (*text)->empty())
        return std::nullopt;
    return std::move(**text);
}

// What goes into the request head must be what the server wrote: hex digits and a port, nothing
// that could end a header line.
bool is_hex_token(std::string_view token) {
    if (token.empty() || token.size() > 64)
        return false;
    for (char c : token)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

Json event_with_tab(const std::string& input) {
    auto parsed = parse_hook_json(input);
    Json event = parsed ? std::move(*parsed) : Json::object();
    const char* tab = std::getenv("TALLOWBROOK_TAB");
    if (tab && is_valid_utf8(tab) && event.is_object())
        event["tb_tab"] = tab; // an existing key keeps its place
    return event;
}

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    int fd() const { return fd_.get(); }
    bool valid() const { return static_cast<bool>(fd_); }

private:
    UniqueFd fd_;
};

bool wait_connected(int fd) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connect_timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{fd, POLLOUT, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

bool connect_loopback(const Socket& socket, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !wait_connected(socket.fd()))
            return false;
    }
    // Back to blocking: the send and receive time-outs bound every later wait.
    int flags = ::fcntl(socket.fd(), F_GETFL);
    return flags >= 0 && ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool set_io_timeouts(const Socket& socket) {
    timeval timeout{io_timeout_ms / 1000, (io_timeout_ms % 1000) * 1000};
    return ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0 &&
           ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

bool send_all(const Socket& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

std::string request_head(const Endpoint& endpoint, size_t body_length) {
    return "POST /hook HTTP/1.1\r\n"
           "Host: 127.0.0.1\r\n"
           "Content-Type: application/json\r\n"
           "X-Tallowbrook-Token: " +
           endpoint.token + "\r\nContent-Length: " + std::to_string(body_length) +
           "\r\nConnection: close\r\n\r\n";
}

} // namespace

void hook_client_main() {
    Json event = event_with_tab(read_stdin());
    auto endpoint_bytes = read_endpoint_file(endpoint_file());
    if (!endpoint_bytes)
        return;
    auto endpoint = endpoint_parse(*endpoint_bytes);
    if (!endpoint || endpoint->port == 0 || !is_hex_token(endpoint->token))
        return;
    std::string body = json_dump(event);

    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid() || !connect_loopback(socket, endpoint->port) || !set_io_timeouts(socket))
        return;
    if (!send_all(socket, request_head(*endpoint, body.size())) || !send_all(socket, body))
        return;
    // The answer carries no decision; reading it only waits for the server to be done.
    char answer[64];
    while (::recv(socket.fd(), answer, sizeof answer, 0) < 0 && errno == EINTR) {
    }
}
