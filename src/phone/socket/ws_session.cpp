#include <utility>

#include "phone/socket/ws_session.hpp"

#include "core/applog.hpp"
#include "core/runtime.hpp"
#include "phone/shared/gateway_context.hpp"
#include "phone/shared/gateway_shared.hpp"
#include "phone/shared/host.hpp"
#include "phone/socket/ws_relay.hpp"
#include "phone/words/table.hpp"
#include "phone/words/ws_commands.hpp"

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <random>
#include <vector>

namespace {

// A frame of console output to a phone holds at most about this much, gathered for at most this long.
constexpr size_t output_frame_limit = 256 * 1024;
constexpr auto output_gather = std::chrono::milliseconds(4);
// Items taken from the broadcast channel at once: 16 console chunks make a full frame.
constexpr size_t broadcast_batch = 16;

struct Frame {
    Frame(std::string bytes, bool binary = false) : bytes(std::move(bytes)), binary(binary) {} // NOLINT
    explicit Frame(std::vector<std::shared_ptr<const std::string>> output)
        : binary(true), pieces(std::move(output)) {}

    std::string bytes;
    bool binary = false;
    // Console output: the channel's own chunks, shared with every other socket that sends them.
    std::vector<std::shared_ptr<const std::string>> pieces;
};

std::string bye_text(const std::string& why) { return json_dump({{"ev", "bye"}, {"why", why}}); }

Json hello(const PhoneHost& host, const Phone& phone) {
    Json about = {{"name", phone.name},
                  {"level", phone_level_name(phone.level)},
                  {"notify", phone_notify_json(phone.notify)},
                  {"notified", phone.push.has_value()}};
    return {{"ev", "hello"}, {"pc", host.host_computer_name()}, {"phone", std::move(about)}};
}

// Everything below runs on the socket's strand, one step at a time.
class PhoneSession : public std::enable_shared_from_this<PhoneSession> {
public:
    PhoneSession(std::shared_ptr<WebSocket> socket, const GatewayContext& context, Phone phone)
        : shared_(context.shared), host_(context.host), runtime_(context.runtime), socket_(std::move(socket)),
          phone_(std::move(phone)) {}

    WebSocketHandlers start() {
        state_.connection = shared_->next_connection.fetch_add(1);
        random_.seed(static_cast<unsigned>(state_.connection * 2654435761u) ^ std::random_device{}());
        std::weak_ptr<WebSocket> weak_socket = socket_;
        std::weak_ptr<PhoneSession> weak = weak_from_this();
        receiver_ = shared_->broadcast.subscribe([weak_socket, weak] {
            auto alive = weak.lock();
            auto socket = weak_socket.lock();
            if (alive && socket && alive->idle_.exchange(false))
                socket->post([weak] {
                    if (auto session = weak.lock())
                        session->pump();
                });
        });
        shared_->connection_opened(state_.connection, phone_.id, [weak_socket, weak] {
            if (auto socket = weak_socket.lock())
                socket->post([weak] {
                    if (auto session = weak.lock())
                        session->replaced();
                });
        });
        log_info("phone: \"" + phone_.name + "\" connected (" + phone_level_word(phone_.level) + ")");
        host_->host_changed();
        frames_.push_back({json_dump(hello(*host_, phone_))});
        frames_.push_back({"{\"ev\":\"sessions\",\"list\":" + *shared_->sessions_json() + "}"});
        if (auto past = shared_->past_json(); *past != "[]")
            frames_.push_back({"{\"ev\":\"past\",\"list\":" + *past + "}"});
        if (auto asks = asks_snapshot(shared_->asks); !asks.empty())
            frames_.push_back({json_dump({{"ev", "asks"}, {"list", std::move(asks)}})});
        stop_count_at_start_ = shared_->stop_count.load();

        WebSocketHandlers handlers;
        handlers.on_message = [weak](const std::string& message, bool binary) {
            if (auto session = weak.lock())
                session->on_message(message, binary);
        };
        auto self = shared_from_this(); // the socket's handlers keep the session until its end
        handlers.on_closed = [self] {
            self->ok_ = false;
            self->pump();
        };
        pump();
        return handlers;
    }

    // A newer socket of the same phone took this one's place.
    void replaced() {
        if (ended_ || !ok_)
            return;
        frames_.push_back({bye_text("replaced")});
        stop("replaced");
        pump();
    }

    // A relayed answer: it takes its place in the queue the moment it leaves the in-flight count.
    void queue_reply(std::string text) {
        in_flight_--;
        if (ended_)
            return;
        outgoing_.push_back(std::move(text));
        pump();
    }

private:
    void on_message(const std::string& message, bool binary) {
        if (binary) {
            if (socket_)
                socket_->read_next();
            return;
        }
        incoming_ = message;
        pump();
    }

    // A busy loop is woken by its own sends' completions, a gathering one by its timer: only an
    // idle one needs the broadcast's wake, so a flood of console output posts little.
    void pump() {
        for (int budget = 256; budget > 0; --budget) {
            if (ended_ || sending_)
                return;
            if (!frames_.empty())
                return send_front();
            if (!ok_)
                return end();
            if (step())
                continue;
            if (gathering_)
                return; // the gathering's timer comes back, and takes what came meanwhile
            if (!gathered_.empty()) {
                flush_output();
                continue;
            }
            idle_ = true;
            // What came just before the flag was set found the loop busy and woke nothing.
            if (!step())
                return;
            idle_ = false;
        }
        // A long burst yields to the other sockets on the strand.
        std::weak_ptr<PhoneSession> weak = weak_from_this();
        socket_->post([weak] {
            if (auto session = weak.lock())
                session->pump();
        });
    }

    void send_front() {
        Frame frame = std::move(frames_.front());
        frames_.pop_front();
        sending_ = true;
        auto done = [self = shared_from_this()](bool written) {
            self->sending_ = false;
            if (!written) {
                self->ok_ = false;
                self->frames_.clear();
            }
            self->pump();
        };
        if (!frame.pieces.empty())
            return socket_->send_pieces(std::move(frame.pieces), true, std::move(done));
        socket_->send(std::move(frame.bytes), frame.binary, std::move(done));
    }

    // One pass of the loop: the first source that has something, starting at a random one.
    bool step() {
        unsigned first = std::uniform_int_distribution<unsigned>(0, 2)(random_);
        for (unsigned i = 0; i < 3; ++i) {
            switch ((first + i) % 3) {
            case 0:
                if (take_broadcast())
                    return true;
                break;
            case 1:
                if (take_reply())
                    return true;
                break;
            default:
                if (take_command())
                    return true;
            }
        }
        return false;
    }

    // What the channel holds is taken a batch at a time: one turn of its lock, shared with the
    // console's reader and every other socket, per batch rather than per chunk.
    bool take_broadcast() {
        if (taken_.empty() && receiver_) {
            auto batch = receiver_->receive_some(broadcast_batch);
            taken_.assign(std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        }
        if (taken_.empty())
            return false;
        auto delivery = std::move(taken_.front());
        taken_.pop_front();
        take(delivery);
        return true;
    }

    bool opened(const GatewayMessage& message) const {
        return message.kind == GatewayMessage::Kind::Console && state_.opened &&
               *message.id == *state_.opened;
    }

    // The opened console's output is gathered for a moment before it leaves: a flood goes out in
    // a few large frames (a frame per chunk read cost the gateway and the phone a write and a
    // wake-up each), and an echo waits a few milliseconds at most. Any other frame sends what was
    // gathered first, so the order stays that of the channel.
    void take_output(const std::shared_ptr<const std::string>& bytes) {
        gathered_size_ += bytes->size();
        gathered_.push_back(bytes);
        if (gathered_size_ >= output_frame_limit)
            return flush_output();
        if (gathering_)
            return;
        gathering_ = true;
        auto timer = std::make_shared<boost::asio::steady_timer>(runtime_->one_thread_io(), output_gather);
        std::weak_ptr<WebSocket> weak_socket = socket_;
        std::weak_ptr<PhoneSession> weak = weak_from_this();
        timer->async_wait([timer, weak_socket, weak](const boost::system::error_code&) {
            if (auto socket = weak_socket.lock())
                socket->post([weak] {
                    if (auto session = weak.lock())
                        session->gathered();
                });
        });
    }

    void gathered() {
        gathering_ = false;
        pump();
    }

    void flush_output() {
        if (gathered_.empty())
            return;
        frames_.push_back(Frame(std::move(gathered_)));
        gathered_.clear();
        gathered_size_ = 0;
    }

    void queue(Frame frame) {
        flush_output();
        frames_.push_back(std::move(frame));
    }

    void take(const BroadcastChannel::Receiver::Delivery& delivery) {
        if (!delivery.message) {
            if (!shared_->store.find(phone_.id) || shared_->stop_count.load() != stop_count_at_start_)
                stop("gone meanwhile");
            else
                queue({"{\"ev\":\"behind\"}"});
            return;
        }
        const GatewayMessage& message = *delivery.message;
        switch (message.kind) {
        case GatewayMessage::Kind::Console:
            // Output sent before the console was opened came with its scrollback already.
            if (opened(message) && delivery.sequence >= state_.opened_live_from)
                take_output(message.data);
            break;
        case GatewayMessage::Kind::Text:
            queue({*message.data});
            break;
        case GatewayMessage::Kind::Close:
            if (!message.id || *message.id == phone_.id) {
                queue({bye_text(*message.data)});
                stop(*message.data);
            }
            break;
        }
    }

    bool take_reply() {
        if (outgoing_.empty())
            return false;
        queue({std::move(outgoing_.front())});
        outgoing_.pop_front();
        return true;
    }

    bool take_command() {
        if (!incoming_)
            return false;
        std::string text = std::move(*incoming_);
        incoming_.reset();
        socket_->read_next();
        command(text);
        return true;
    }

    void command(const std::string& text) {
        auto parsed = json_parse_bounded(text);
        Json message = parsed && parsed->is_object() ? std::move(*parsed) : Json();
        Json id = message.is_object() && message.contains("id") ? message["id"] : Json();
        std::string word = message.is_object() && message.contains("cmd") && message["cmd"].is_string()
                               ? message["cmd"]
                               : "";
        if (shared_->stop_count.load() != stop_count_at_start_) {
            frames_.clear();
            return stop("off");
        }
        Json args = message.is_object() && message.contains("args") ? message["args"] : Json();
        if (!phone_names_valid(args))
            return reply(id, fail(std::string(phone_unknown_name_text)));
        auto phone = shared_->store.find(phone_.id);
        if (!phone) {
            queue({bye_text("removed")});
            return stop("removed");
        }
        auto entry = phone_word_allowed(*phone, word);
        if (!entry)
            return reply(id, fail(entry.error()));
        if (const auto* answer_here = std::get_if<PhoneSocketWord>(&(*entry)->body)) {
            PhoneCommandContext context{*shared_, host_, *runtime_};
            PhoneCommandReply answer = (*answer_here)(context, state_, *phone, args);
            bool opened = answer.bytes.has_value();
            reply(id, answer.reply);
            if (opened) {
                queue({std::move(*answer.bytes), true});
                queue({"{\"ev\":\"replayed\"}"});
            }
            return;
        }
        relay(id, *phone, word, args);
    }

    void relay(const Json& id, const Phone& phone, const std::string& word, const Json& args) {
        // Replies waiting to be written count too, so the queue never holds more than the limit.
        if (in_flight_ + outgoing_.size() >= relay_limit)
            return reply(id, fail(std::string(phone_busy_text)));
        in_flight_++;
        std::weak_ptr<WebSocket> weak_socket = socket_;
        std::weak_ptr<PhoneSession> weak = weak_from_this();
        auto done = [weak_socket, weak](std::string text) {
            if (auto socket = weak_socket.lock())
                socket->post([weak, text = std::move(text)]() mutable {
                    if (auto session = weak.lock())
                        session->queue_reply(std::move(text));
                });
        };
        phone_relay(host_, phone, word, args, id, std::move(done));
    }

    void reply(const Json& id, const Result<Json>& answer) { queue({phone_reply_text(id, answer)}); }

    // The loop ends once what is queued now has been written.
    void stop(std::string reason) {
        end_reason_ = std::move(reason);
        ok_ = false;
    }

    void end() {
        if (ended_)
            return;
        ended_ = true;
        shared_->connection_closed(state_.connection);
        shared_->set_looking(state_.connection, std::nullopt);
        phone_unfit(*host_, state_);
        log_info("phone: \"" + phone_.name + "\" disconnected (" + end_reason_ + ")");
        host_->host_changed();
        receiver_.reset();
        taken_.clear();
        outgoing_.clear();
        gathered_.clear();
        if (socket_)
            socket_->drop();
        socket_.reset();
    }

    std::shared_ptr<GatewayShared> shared_;
    std::shared_ptr<PhoneHost> host_;
    std::shared_ptr<Runtime> runtime_;
    std::shared_ptr<WebSocket> socket_;
    const Phone phone_; // as at connect: the log lines name it so
    PhoneSocketState state_;
    std::unique_ptr<BroadcastChannel::Receiver> receiver_;
    std::deque<BroadcastChannel::Receiver::Delivery> taken_; // from the channel, not yet handled
    std::atomic<bool> idle_{false};                          // waiting for the broadcast's wake
    uint64_t stop_count_at_start_ = 0;
    std::minstd_rand random_;
    std::deque<Frame> frames_; // what this step sends, in order
    // The opened console's output not yet in a frame: the channel's chunks, not copies.
    std::vector<std::shared_ptr<const std::string>> gathered_;
    size_t gathered_size_ = 0;
    bool gathering_ = false;              // a timer will send it
    std::deque<std::string> outgoing_;    // relayed answers waiting for the loop
    std::optional<std::string> incoming_; // the phone's next command, read ahead by one
    size_t in_flight_ = 0;
    std::string end_reason_ = "left";
    bool ok_ = true;
    bool sending_ = false;
    bool ended_ = false;
};

} // namespace

WebSocketHandlers phone_socket_session(std::shared_ptr<WebSocket> socket, const GatewayContext& context,
                                       Phone phone) {
    auto session = std::make_shared<PhoneSession>(std::move(socket), context, std::move(phone));
    return session->start();
}
