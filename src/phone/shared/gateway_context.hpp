#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class GatewayShared;
class PhoneHost;
class Runtime;

// What every route of the gateway receives.
struct GatewayContext {
    std::shared_ptr<GatewayShared> shared;
    std::shared_ptr<PhoneHost> host;
    std::shared_ptr<Runtime> runtime;
    std::atomic<uint16_t> port{0}; // the listener's port
};
