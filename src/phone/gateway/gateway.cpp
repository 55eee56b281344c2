/*
 * Switches the phone server on and off and keeps the state others ask about: the running port, the
 * last start failure and the shared `serving` flag. Start and stop swap `running_` under its lock,
 * so overlapping calls cannot bind twice or stop one server twice. Neither calls keep_awake, so a
 * caller has to do that after a change for the computer's sleep state to follow.
 */
#include "phone/gateway/gateway.hpp"

#include "core/applog.hpp"
#include "core/http_server.hpp"
#include "core/runtime.hpp"
#include "phone/gateway/gateway_routes.hpp"
#include "phone/shared/host.hpp"
#include "platform/awake.hpp"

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
    // The handlers share this context, and the Host test compares against this port, so it has to
    // be filled in once the bind has succeeded.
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
        // Taking the server out under the lock and closing it outside means port() need not wait
        // for the shutdown.
        stopped.swap(running_);
    }
    if (!stopped)
        return;
    // Cleared before the sockets are closed, so a new question is left to the console at once
    // instead of waiting for a phone that is being cut off.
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
    // No change is worth a line only when keeping awake was wanted and failed: before and now are
    // both false while wanted is true.
    if (now == before) {
        if (wanted && !now)
            log_warn("phone: this computer could not be kept awake");
        return;
    }
    log_info(std::string("phone: this computer is ") +
             (now ? "kept awake while Phone access is on" : "free to sleep again"));
}
