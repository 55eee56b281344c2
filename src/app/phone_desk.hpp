#pragma once

#include <chrono>
#include <memory>

struct AppState;
struct PhoneDesk;

// The handles phone requests reach, taken from the state once its services exist; a request only
// the desktop page can answer waits for it at most `page_time_limit`.
std::shared_ptr<const PhoneDesk> make_phone_desk(const AppState& state,
                                                 std::chrono::milliseconds page_time_limit);
