#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct HttpAnswer {
    int status = 0;   // 0: no answer
    std::string head; // the status line and the headers
    std::string body;
    std::chrono::milliseconds elapsed{0};
};

// A port on 127.0.0.1 that was free a moment ago (the system chose it).
uint16_t free_loopback_port();

// A TCP connection to 127.0.0.1:port, or -1.
int connect_loopback(uint16_t port);

// True when the peer closed the connection within `wait`.
bool closed_within(int fd, std::chrono::milliseconds wait);

// Sends raw bytes to 127.0.0.1:port and reads the answer to its end (the request should say
// "Connection: close").
HttpAnswer raw_request(uint16_t port, const std::string& bytes);

// A whole HTTP/1.1 request with Content-Length and "Connection: close"; `headers` are full lines.
std::string http_request(const std::string& method, const std::string& target, const std::string& headers,
                         const std::string& body);
