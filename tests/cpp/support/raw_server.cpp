/*
 * A single thread accepts loopback connections one after another, reads each request up to its
 * blank line, notes the first line and sends the prepared answer. In endless mode chunks follow
 * until sending fails or the server is stopped. The lock guards the noted line, which tests read
 * from their own thread.
 */
#include "support/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

RawServer::RawServer(std::string answer, bool endless) : answer_(std::move(answer)), endless_(endless) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The bind asked for port 0, so the system chose one; getsockname tells which.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
    // Set first so that an endless answer stops; the shutdown then wakes a blocked accept, which
    // close alone does not do on Linux.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
}

std::string RawServer::request_line() const {
    std::lock_guard guard(lock_);
    return first_line_;
}

void RawServer::serve() {
    for (;;) {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0)
            return;
        std::string request;
        char buffer[4096];
        // A client that stops sending early still gets the answer, and what it sent is noted.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        {
            std::lock_guard guard(lock_);
            first_line_ = request.substr(0, request.find("\r\n"));
        }
        ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        // Chunk sizes are hexadecimal: "1000" announces 4096 bytes. No chunk of size 0 follows, so
        // the client never sees a proper end of the body.
        std::string chunk = "1000\r\n" + std::string(0x1000, 'x') + "\r\n";
        while (endless_ && !stop_ && ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
        ::close(client);
    }
}

std::string json_answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
