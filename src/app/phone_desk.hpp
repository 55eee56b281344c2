#pragma once

#include <memory>

struct AppState;
struct PhoneDesk;

// The handles phone requests reach, taken from the state once its services exist.
std::shared_ptr<const PhoneDesk> make_phone_desk(const AppState& state);
