// Commands of the desktop's Phone panel.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "core/lanes.hpp"
#include "core/runtime.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/panel/link.hpp"
#include "phone/panel/panel.hpp"
#include "phone/panel/panel_edits.hpp"
#include "phone/shared/host.hpp"
#include "phone/tailscale/tailscale.hpp"
#include "phone/words/dispatcher.hpp"

namespace {

// Connects the desktop panel to the phone gateway: settings, pairing, access levels and session
// lists pass through state.phone, and many answers include the computer's name. Two other parts of
// AppState join in. state.phone_host is handed over through a callback when the gateway is enabled
// or its settings change, and state.phone_desk receives the page's answers to relayed requests.
Result<Json> phone_state(AppState& state, const Json&) {
    return phone_state_json(*state.phone, computer_name());
}

Result<Json> phone_enable_command(AppState& state, const Json& json) {
    bool on = TRY(Args("phone_enable", json).boolean("on"));
    // The callback reads state.phone_host when it is called, not when it is created, and holds
    // state by reference, so state must outlive it. If enabling or disabling fails, TRY returns
    // here and the Serve cleanup below is not queued.
    Json answer = TRY(phone_enable(
        *state.phone, on, [&state] { return state.phone_host; }, computer_name()));
    // Tailscale may take seconds to answer: the Serve setup goes away off the command thread.
    if (!on)
        state.runtime->post_in_lane(
            lane_name(LanePlace::Own, "tailscale serve"),
            [port = state.phone->shared->store.snapshot().port] { remove_tailscale_serve(port); });
    // The answer was built before the cleanup was queued and does not wait for it. The queued task
    // carries its own copy of the port, so later changes to the settings do not affect which one
    // it removes.
    return answer;
}

Result<Json> phone_pair_start_command(AppState& state, const Json&) { return phone_pair_start(*state.phone); }

Result<Json> phone_pair_cancel_command(AppState& state, const Json&) {
    phone_pair_cancel(*state.phone);
    return Json(nullptr);
}

Result<Json> phone_set_command(AppState& state, const Json& json) {
    Args args("phone_set", json);
    // Fields left out of the request stay unset: sending just "awake" gives a change with no port
    // and no address. The port is read as 16 bits, so 65535 is the largest it can hold.
    PhoneSettingsChange change;
    change.port = TRY(args.optional_u16("port"));
    change.address = TRY(args.optional_text("address"));
    change.awake = TRY(args.optional_boolean("awake"));
    return phone_set(
        *state.phone, change, [&state] { return state.phone_host; }, computer_name());
}

Result<Json> phone_level_command(AppState& state, const Json& json) {
    Args args("phone_level", json);
    std::string id = TRY(args.c_text("id"));
    std::string name = TRY(args.text("level"));
    // The name is turned into a PhoneLevel before the gateway is called, so an unknown word is
    // refused with the accepted ones and changes nothing.
    std::optional<PhoneLevel> level = phone_level_from_name(name);
    if (!level)
        return fail(args.invalid("level", "expected \"view\", \"reply\" or \"full\""));
    return phone_level(*state.phone, id, *level, computer_name());
}

Result<Json> phone_remove_command(AppState& state, const Json& json) {
    // An omitted id is passed on as no value, and phone_remove decides what that means.
    std::optional<std::string> id = TRY(Args("phone_remove", json).optional_c_text("id"));
    return phone_remove(*state.phone, id, computer_name());
}

Result<Json> phone_sessions_command(AppState& state, const Json& json) {
    Args args("phone_sessions", json);
    Json list = TRY(args.value("list"));
    // Here an omitted list of roots and an empty one mean the same, so both become an empty
    // vector. The session list itself is handed over as raw JSON, unchecked by this handler.
    std::vector<std::string> roots = TRY(args.optional_texts("roots")).value_or(std::vector<std::string>{});
    phone_sessions(*state.phone, list, std::move(roots));
    return Json(nullptr);
}

Result<Json> phone_past_command(AppState& state, const Json& json) {
    phone_past(*state.phone, TRY(Args("phone_past", json).value("list")));
    return Json(nullptr);
}

Result<Json> phone_link_command(AppState& state, const Json& json) {
    // Leaving out "setup" counts as false.
    bool setup = TRY(Args("phone_link", json).optional_boolean("setup")).value_or(false);
    return phone_link(*state.phone, setup, computer_name());
}

Result<Json> phone_test_command(AppState& state, const Json&) {
    return phone_test(*state.phone, computer_name());
}

// The page's answer to a request relayed from a phone; one nobody waits for any more changes nothing.
Result<Json> phone_done_command(AppState& state, const Json& json) {
    Args args("phone_done", json);
    std::optional<uint64_t> id = TRY(args.optional_u64("id"));
    // This tests whether an id was given and not its value, so 0 is accepted as an id.
    if (!id)
        return fail(args.invalid("id", "expected a non-negative integer"));
    bool ok = TRY(args.boolean("ok"));
    // A missing result becomes a default JSON value, so the page may send just the id and the
    // outcome.
    Json result = TRY(args.optional_value("result")).value_or(Json());
    // Without a phone desk there is nobody to pass the answer to; it is dropped and the page still
    // gets null. The arguments are checked first, so a malformed answer fails either way.
    if (state.phone_desk)
        state.phone_desk->relays->answer(*id, ok, result);
    return Json(nullptr);
}

// Commands that change the gateway's settings or a phone's access are Serial, the link and the
// test are Async, and the rest are Sync. The Sync handlers should stay quick, which is why slow
// Serve work is posted to a lane instead of being done in a handler.
const Command commands[] = {
    {"phone_state", CommandKind::Sync, phone_state},
    {"phone_enable", CommandKind::Serial, phone_enable_command},
    {"phone_pair_start", CommandKind::Sync, phone_pair_start_command},
    {"phone_pair_cancel", CommandKind::Sync, phone_pair_cancel_command},
    {"phone_set", CommandKind::Serial, phone_set_command},
    {"phone_level", CommandKind::Serial, phone_level_command},
    {"phone_remove", CommandKind::Serial, phone_remove_command},
    {"phone_sessions", CommandKind::Sync, phone_sessions_command},
    {"phone_past", CommandKind::Sync, phone_past_command},
    {"phone_link", CommandKind::Async, phone_link_command},
    {"phone_test", CommandKind::Async, phone_test_command},
    {"phone_done", CommandKind::Sync, phone_done_command},
};

} // namespace

std::span<const Command> phone_commands() { return commands; }
