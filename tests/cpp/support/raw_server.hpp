#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// A loopback server that answers each connection with fixed bytes, or with those bytes followed by
// an endless chunked body, whatever the request.
class RawServer {
public:
    explicit RawServer(std::string answer, bool endless = false);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    uint16_t port() const { return port_; }
    // The request line of the last request ("GET /api/hello HTTP/1.1").
    std::string request_line() const;

private:
    void serve();

    std::string answer_;
    bool endless_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    mutable std::mutex lock_;
    std::string first_line_;
    std::thread thread_;
};

// A whole HTTP/1.1 answer with a JSON body, closing the connection.
std::string json_answer(const std::string& body);
