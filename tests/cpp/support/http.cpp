/*
 * Plain socket helpers for talking to a server under test on 127.0.0.1. A request is put together
 * as text, sent as raw bytes over a fresh connection, and the reply is read until the peer closes,
 * then split into status, head and body. Failures show up as return values, not as test failures.
 */
#include "support/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

// Below the kernel's range for outgoing connections: a port from that range, let go, can become the
// local end of any test's next connection before the server under test binds it.
uint16_t free_loopback_port() {
    thread_local std::mt19937 pick(std::random_device{}());
    for (;;) {
        // Gives 20000 to 31999, as the remainder is at most 11999; Linux starts its outgoing range
        // at 32768 by default.
        auto port = static_cast<uint16_t>(20000 + pick() % 12000);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // Binding is the check itself. A socket that never listened or connected leaves nothing
        // waiting after close, so the port can be bound again at once.
        bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return port;
    }
}

int connect_loopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool closed_within(int fd, std::chrono::milliseconds wait) {
    pollfd watched{fd, POLLIN, 0};
    // A closed peer makes the socket readable too, so POLLIN is enough; a time-out counts as still
    // open.
    if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0)
        return false;
    char byte;
    // Zero is the peer's orderly end and a negative result an error such as a reset. Data gives
    // false, and its first byte is then gone from the stream.
    return ::recv(fd, &byte, 1, 0) <= 0;
}

HttpAnswer raw_request(uint16_t port, const std::string& bytes) {
    auto start = std::chrono::steady_clock::now();
    HttpAnswer answer;
    int fd = connect_loopback(port);
    if (fd < 0)
        return answer;
    for (size_t at = 0; at < bytes.size();) {
        ssize_t put = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        // A failed send does not end the exchange: a server may answer and close before it has
        // read the whole request, and that answer is still read below.
        if (put <= 0)
            break;
        at += static_cast<size_t>(put);
    }
    std::string reply;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    answer.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (reply.rfind("HTTP/1.1 ", 0) == 0)
        answer.status = std::stoi(reply.substr(9, 3));
    // The body is kept as it came, so a chunked answer still has its chunk sizes in it.
    if (auto end = reply.find("\r\n\r\n"); end != std::string::npos) {
        answer.head = reply.substr(0, end);
        answer.body = reply.substr(end + 4);
    }
    return answer;
}

std::string http_request(const std::string& method, const std::string& target, const std::string& headers,
                         const std::string& body) {
    // Content-Length follows `headers` directly, so each of its lines must bring its own "\r\n".
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
