// The least a phone socket does until its protocol is built: it counts as connected while it is
// open, and it ends when the gateway stops or its phone is removed.
#include "phone/ws_session.hpp"

#include "phone/gateway.hpp"
#include "phone/gateway_routes.hpp"

namespace {

// The handler returned for the socket's end owns this object. The broadcast callback and the link
// to the socket are weak, so neither keeps a finished session or its socket alive. `lock` guards
// `receiver`, which becomes null once the session stops listening.
struct SocketSession {
    std::shared_ptr<GatewayShared> shared;
    std::weak_ptr<WebSocket> socket;
    std::string phone_id;
    uint64_t connection = 0;
    std::unique_ptr<BroadcastChannel::Receiver> receiver;
    std::mutex lock;

    // Takes every waiting message before returning, since one wake-up may stand for several. Kinds
    // other than Close are thrown away here.
    void drain() {
        std::lock_guard guard(lock);
        while (receiver) {
            auto delivery = receiver->try_receive();
            if (!delivery)
                return;
            const GatewayMessage* message = delivery->message.get();
            if (!message || message->kind != GatewayMessage::Kind::Close)
                continue;
            // A Close without an id is meant for all phones; one with an id ends only the sockets
            // of that phone.
            if (!message->id || *message->id == phone_id) {
                if (auto open = socket.lock())
                    open->close();
                receiver.reset();
            }
        }
    }
};

} // namespace

WebSocketHandlers phone_socket_session(std::shared_ptr<WebSocket> socket, const GatewayContext& context,
                                       Phone phone) {
    auto session = std::make_shared<SocketSession>();
    session->shared = context.shared;
    session->socket = socket;
    session->phone_id = phone.id;
    session->connection = context.shared->next_connection.fetch_add(1);
    context.shared->connection_opened(session->connection, phone.id);
    std::weak_ptr<SocketSession> weak = session;
    {
        // Held across the subscription so that a message arriving on another thread waits in
        // `drain` until `receiver` is stored, instead of finding it null and staying unread.
        std::lock_guard guard(session->lock);
        session->receiver = context.shared->broadcast.subscribe([weak] {
            if (auto alive = weak.lock())
                alive->drain();
        });
    }
    WebSocketHandlers handlers;
    handlers.on_message = [](const std::string&, bool) {};
    handlers.on_closed = [session] {
        session->shared->connection_closed(session->connection);
        session->shared->set_looking(session->connection, std::nullopt);
        std::lock_guard guard(session->lock);
        session->receiver.reset();
    };
    return handlers;
}
