#pragma once

#include "core/result.hpp"
#include "phone/shared/gateway_shared.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class HttpServer;
class PhoneHost;
class Runtime;

// The gateway handle in AppState: the serve task on 127.0.0.1 while phone access is on.
// Lock order: the running lock before the store lock and before the last-error lock.
class PhoneGateway {
public:
    static constexpr std::chrono::milliseconds stop_grace{2000};

    PhoneGateway(std::shared_ptr<Runtime> runtime, const std::filesystem::path& data_dir);

    const std::shared_ptr<GatewayShared> shared;

    // Binds the stored port and serves there; the port when one is already running (nothing else
    // happens then). The error is the sentence the Phone panel shows.
    Result<uint16_t> start(std::shared_ptr<PhoneHost> host);
    // Ends every phone socket ("off"), stops accepting and gives open requests two seconds.
    void stop();
    std::optional<uint16_t> port() const;
    std::optional<std::string> last_error() const;
    // Holds keep-awake while the gateway runs and the store's `awake` is on; releases it otherwise.
    void keep_awake();

private:
    struct Running {
        std::shared_ptr<HttpServer> server;
        uint16_t port = 0;
    };

    std::shared_ptr<Runtime> runtime_;
    mutable std::mutex running_lock_;
    std::optional<Running> running_;
    mutable std::mutex error_lock_;
    std::optional<std::string> last_error_;
};
