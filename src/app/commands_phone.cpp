// Commands of the desktop's Phone panel.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "phone/gateway.hpp"
#include "phone/host.hpp"
#include "phone/panel.hpp"

namespace {

Result<Json> phone_state(AppState& state, const Json&) {
    return phone_state_json(*state.phone, computer_name());
}

Result<Json> phone_enable_command(AppState& state, const Json& json) {
    bool on = TRY(Args("phone_enable", json).boolean("on"));
    return phone_enable(
        *state.phone, on, [&state] { return state.phone_host; }, computer_name());
}

Result<Json> phone_pair_start_command(AppState& state, const Json&) { return phone_pair_start(*state.phone); }

Result<Json> phone_pair_cancel_command(AppState& state, const Json&) {
    phone_pair_cancel(*state.phone);
    return Json(nullptr);
}

const Command commands[] = {
    {"phone_state", CommandKind::Sync, phone_state},
    {"phone_enable", CommandKind::Sync, phone_enable_command},
    {"phone_pair_start", CommandKind::Sync, phone_pair_start_command},
    {"phone_pair_cancel", CommandKind::Sync, phone_pair_cancel_command},
};

} // namespace

std::span<const Command> phone_commands() { return commands; }
