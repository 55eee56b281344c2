/*
 * A small WebSocket client that builds and parses frames by hand, so that tests control each bit.
 * Received bytes collect in one buffer: fill() grows it to a wanted length, and next() cuts whole
 * frames off its front, so bytes that arrive early are kept for later calls. Waiting works with a
 * fixed end time that is passed down, and ended_ records that the connection failed or the peer is
 * gone.
 */
#include "support/ws_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

WsClient::WsClient(uint16_t port, const std::string& headers, int receive_buffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Must come before connect, since the handshake settles how far the receive window can scale.
    // A small buffer makes the server's sends back up sooner when the test does not read.
    if (receive_buffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ended_ = true;
        return;
    }
    // The server's accept value is not checked, so a fixed key will do. Lines in `headers` must
    // each end in "\r\n".
    send_raw("GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
             headers + "\r\n");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t end = std::string::npos;
    // Asking for one byte more than is held makes each round wait for new data. On a time-out or
    // an early end, status_ is left as it was.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(buffer_.size() + 1, until))
            return;
    if (buffer_.rfind("HTTP/1.1 ", 0) == 0)
        status_ = std::stoi(buffer_.substr(9, 3));
    // Frames that came in the same packet as the answer stay in the buffer for next().
    buffer_.erase(0, end + 4);
}

WsClient::~WsClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

void WsClient::send_raw(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        ssize_t put = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (put <= 0)
            return;
        at += static_cast<size_t>(put);
    }
}

void WsClient::send_frame(uint8_t opcode, const std::string& payload, bool fin, bool masked, uint8_t rsv) {
    std::string frame;
    // FIN is the top bit, rsv the next three and the opcode the low four: a final text frame
    // starts with 0x81. Values are not checked, so tests can send frames the protocol forbids.
    frame.push_back(static_cast<char>((fin ? 0x80 : 0) | (rsv << 4) | opcode));
    uint8_t mask_bit = masked ? 0x80 : 0;
    uint64_t size = payload.size();
    // Up to 125 the size fits in the second byte; 126 announces two length bytes and 127 eight,
    // highest first. A size of 300 goes out as 126, 0x01, 0x2C.
    if (size < 126) {
        frame.push_back(static_cast<char>(mask_bit | size));
    } else if (size < 65536) {
        frame.push_back(static_cast<char>(mask_bit | 126));
        frame.push_back(static_cast<char>(size >> 8));
        frame.push_back(static_cast<char>(size));
    } else {
        frame.push_back(static_cast<char>(mask_bit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>(size >> shift));
    }
    // The receiver undoes the XOR with the key sent ahead of the body, so a fixed key works as
    // well as a random one.
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    std::string body = payload;
    if (masked) {
        frame.append(key, 4);
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(body[i] ^ key[i % 4]);
    }
    send_raw(frame + body);
}

bool WsClient::fill(size_t count, std::chrono::steady_clock::time_point until) {
    char chunk[65536];
    // `count` is the total wanted in the buffer, not the number of new bytes. Bytes already there
    // are enough even after the peer has gone or the time is up.
    while (buffer_.size() < count) {
        if (ended_)
            return false;
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Worked out anew in each round, so a slow trickle cannot stretch the wait. A negative
        // time would make poll wait without limit.
        if (left.count() <= 0)
            return false;
        pollfd watch{fd_, POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0)
            return false;
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

std::optional<WsClient::Frame> WsClient::next(std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    // Nothing leaves the buffer until the whole frame is in, so after a time-out a later call
    // starts again at the same header.
    if (!fill(2, until))
        return std::nullopt;
    uint8_t opcode = static_cast<uint8_t>(buffer_[0]) & 0x0F;
    // Drops the mask bit: a server's frames come unmasked, so no key is looked for.
    uint64_t size = static_cast<uint8_t>(buffer_[1]) & 0x7F;
    size_t head = 2;
    if (size == 126) {
        if (!fill(4, until))
            return std::nullopt;
        // The cast to uint8_t comes first because a char of 0x80 or more may be negative and would
        // spoil the upper bits.
        size =
            (static_cast<uint64_t>(static_cast<uint8_t>(buffer_[2])) << 8) | static_cast<uint8_t>(buffer_[3]);
        head = 4;
    } else if (size == 127) {
        if (!fill(10, until))
            return std::nullopt;
        size = 0;
        for (int i = 2; i < 10; ++i)
            size = (size << 8) | static_cast<uint8_t>(buffer_[i]);
        head = 10;
    }
    if (!fill(head + size, until))
        return std::nullopt;
    Frame frame{opcode, buffer_.substr(head, size), (static_cast<uint8_t>(buffer_[0]) & 0x80) != 0};
    buffer_.erase(0, head + size);
    return frame;
}

std::string WsClient::next_text(std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (true) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        auto frame = next(std::max(left, std::chrono::milliseconds(1)));
        // These cases give the same empty string as an empty text message.
        if (!frame || frame->opcode == 8)
            return {};
        if (frame->opcode != 1)
            continue;
        std::string text = std::move(frame->payload);
        // Continuation frames carry opcode 0, and the last one has FIN set: "Hel" without it and
        // "lo" with it give "Hello". All parts share the one deadline.
        for (bool fin = frame->fin; !fin;) {
            left = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                         std::chrono::steady_clock::now());
            auto more = next(std::max(left, std::chrono::milliseconds(1)));
            if (!more || more->opcode != 0)
                return {};
            text += more->payload;
            fin = more->fin;
        }
        return text;
    }
}

bool WsClient::ends_within(std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        auto frame = next(std::max(left, std::chrono::milliseconds(1)));
        // Either a close frame or the end of the connection counts. Other frames read on the way
        // are discarded.
        if (ended_ || (frame && frame->opcode == 8))
            return true;
    }
    return false;
}
