#include "phone/gateway/gateway.hpp"

#include "core/applog.hpp"
#include "core/http_server.hpp"
#include "core/runtime.hpp"
#include "core/time.hpp"
#include "phone/gateway/gateway_routes.hpp"
#include "phone/mirror/mirror.hpp"
#include "phone/shared/host.hpp"
#include "platform/awake.hpp"

#include <algorithm>

GatewayShared::GatewayShared(const std::filesystem::path& data_dir)
    : store(data_dir), broadcast(broadcast_capacity), mirror(std::make_shared<ConsoleMirror>(broadcast)) {}

int64_t GatewayShared::now() const { return clock ? clock() : now_ms(); }

void GatewayShared::connection_opened(uint64_t connection, std::string phone_id,
                                      std::function<void()> replace) {
    std::function<void()> replace_oldest;
    {
        std::lock_guard guard(connected_lock_);
        auto oldest = connected_.end();
        size_t held = 0;
        for (auto it = connected_.begin(); it != connected_.end(); ++it)
            if (it->second.phone_id == phone_id && held++ == 0)
                oldest = it;
        if (held >= sockets_per_phone) {
            replace_oldest = std::move(oldest->second.replace);
            connected_.erase(oldest);
        }
        connected_[connection] = {std::move(phone_id), std::move(replace)};
    }
    if (replace_oldest)
        replace_oldest();
}

void GatewayShared::connection_closed(uint64_t connection) {
    std::lock_guard guard(connected_lock_);
    connected_.erase(connection);
}

std::vector<std::string> GatewayShared::connected_ids() const {
    std::vector<std::string> ids;
    {
        std::lock_guard guard(connected_lock_);
        for (const auto& [connection, entry] : connected_)
            ids.push_back(entry.phone_id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool GatewayShared::set_looking(uint64_t connection,
                                std::optional<std::pair<std::string, std::string>> session_and_name) {
    std::lock_guard guard(looking_lock_);
    auto found = looking_.find(connection);
    if (!session_and_name)
        return found != looking_.end() && (looking_.erase(found), true);
    bool changed = found == looking_.end() || found->second.first != session_and_name->first;
    looking_[connection] = std::move(*session_and_name);
    return changed;
}

std::vector<std::pair<std::string, std::string>> GatewayShared::looks() const {
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        std::lock_guard guard(looking_lock_);
        for (const auto& [connection, pair] : looking_)
            pairs.push_back(pair);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

void GatewayShared::set_sessions(const Json& list, std::vector<std::string> roots) {
    {
        std::lock_guard guard(roots_lock_);
        roots_ = std::move(roots);
    }
    auto text = std::make_shared<const std::string>(json_dump(list));
    {
        std::lock_guard guard(sessions_lock_);
        sessions_json_ = text;
    }
    if (broadcast.receiver_count() > 0)
        broadcast.send(GatewayMessage::text("{\"ev\":\"sessions\",\"list\":" + *text + "}"));
}

void GatewayShared::set_past(const Json& list) {
    auto text = std::make_shared<const std::string>(json_dump(list));
    {
        std::lock_guard guard(past_lock_);
        past_json_ = text;
    }
    if (broadcast.receiver_count() > 0)
        broadcast.send(GatewayMessage::text("{\"ev\":\"past\",\"list\":" + *text + "}"));
}

std::shared_ptr<const std::string> GatewayShared::sessions_json() const {
    std::lock_guard guard(sessions_lock_);
    return sessions_json_;
}

std::shared_ptr<const std::string> GatewayShared::past_json() const {
    std::lock_guard guard(past_lock_);
    return past_json_;
}

std::vector<std::string> GatewayShared::roots() const {
    std::lock_guard guard(roots_lock_);
    return roots_;
}

void GatewayShared::broadcast_value(const Json& value) {
    if (broadcast.receiver_count() > 0)
        broadcast.send(GatewayMessage::text(json_dump(value)));
}

PhoneGateway::PhoneGateway(std::shared_ptr<Runtime> runtime, const std::filesystem::path& data_dir)
    : shared(std::make_shared<GatewayShared>(data_dir)), runtime_(std::move(runtime)) {}

Result<uint16_t> PhoneGateway::start(std::shared_ptr<PhoneHost> host) {
    std::lock_guard guard(running_lock_);
    if (running_)
        return running_->port;
    uint16_t port = shared->store.snapshot().port;
    auto context = std::make_shared<GatewayContext>();
    context->shared = shared;
    context->host = std::move(host);
    context->runtime = runtime_;
    HttpServerLimits limits;
    limits.header_limit = 64 * 1024;
    limits.websocket_message_limit = ws_max_message;
    auto server = HttpServer::start_on(runtime_->one_thread_io(), "phone: gateway", port,
                                       gateway_handlers(context), limits);
    if (!server) {
        std::string message = "Port " + std::to_string(port) + " on this computer cannot be used (" +
                              server.error() + "). Choose another port.";
        log_warn("phone: gateway not started: 127.0.0.1:" + std::to_string(port) + ": " + server.error());
        std::lock_guard error_guard(error_lock_);
        last_error_ = message;
        return fail(message);
    }
    context->port = (*server)->port();
    log_info("phone: gateway listening on 127.0.0.1:" + std::to_string(port));
    {
        std::lock_guard error_guard(error_lock_);
        last_error_.reset();
    }
    running_ = Running{*server, port};
    shared->serving = true;
    return port;
}

void PhoneGateway::stop() {
    std::optional<Running> stopped;
    {
        std::lock_guard guard(running_lock_);
        stopped.swap(running_);
    }
    if (!stopped)
        return;
    shared->serving = false;
    shared->stop_count.fetch_add(1);
    shared->broadcast.send(GatewayMessage::close(std::nullopt, "off"));
    stopped->server->stop_after(stop_grace);
    log_info("phone: gateway stopped");
}

std::optional<uint16_t> PhoneGateway::port() const {
    std::lock_guard guard(running_lock_);
    if (!running_)
        return std::nullopt;
    return running_->port;
}

std::optional<std::string> PhoneGateway::last_error() const {
    std::lock_guard guard(error_lock_);
    return last_error_;
}

void PhoneGateway::keep_awake() {
    bool running = port().has_value();
    bool wanted = running && shared->store.snapshot().awake;
    bool before = awake_is_on();
    bool now = awake_set(wanted);
    if (now == before) {
        if (wanted && !now)
            log_warn("phone: this computer could not be kept awake");
        return;
    }
    log_info(std::string("phone: this computer is ") +
             (now ? "kept awake while Phone access is on" : "free to sleep again"));
}
