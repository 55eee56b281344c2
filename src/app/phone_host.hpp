#pragma once

#include "phone/shared/host.hpp"

#include <memory>

struct AppState;

// The gateway's way into the rest of the application. It holds the state weakly, made before the
// gateway starts, so a phone request during start-up finds the state (or its absence) and never a
// half-built one.
std::shared_ptr<PhoneHost> make_app_phone_host(std::weak_ptr<AppState> state);
