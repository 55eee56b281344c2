#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A WebSocket client over a plain socket, for tests that speak to the real servers frame by frame,
// well-formed or not.
class WsClient {
public:
    struct Frame {
        uint8_t opcode = 0; // 1 text, 2 binary, 8 close, 0 continuation
        std::string payload;
        bool fin = true; // the message's last frame
    };

    // Connects to 127.0.0.1:port and sends the opening handshake with `headers` (full lines);
    // `receive_buffer` > 0 shrinks the socket's receive buffer first.
    WsClient(uint16_t port, const std::string& headers, int receive_buffer = 0);
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    int status() const { return status_; } // of the handshake; 101 when upgraded

    // A masked frame; `fin` false leaves the message open for a continuation (opcode 0).
    void send_frame(uint8_t opcode, const std::string& payload, bool fin = true, bool masked = true,
                    uint8_t rsv = 0);
    void send_text(const std::string& text) { send_frame(1, text); }
    void send_raw(const std::string& bytes);

    // The next frame, or none when the connection ended or nothing came in time.
    std::optional<Frame> next(std::chrono::milliseconds wait = std::chrono::milliseconds(5000));
    // The next text message (its frames joined), passing over binary ones; "" when none came.
    std::string next_text(std::chrono::milliseconds wait = std::chrono::milliseconds(5000));
    // True when the server ended the connection (close frame or end of stream) within `wait`,
    // reading and dropping what came before.
    bool ends_within(std::chrono::milliseconds wait);

private:
    bool fill(size_t count, std::chrono::steady_clock::time_point until);

    int fd_ = -1;
    int status_ = 0;
    std::string buffer_;
    bool ended_ = false;
};
