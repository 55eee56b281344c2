/*
 * Carries out the desktop panel's main commands: it reports the state, switches access on or off,
 * and shows or cancels a pairing code. The commands act on the gateway and its shared store, and
 * phone_state_json() reads both back, so phone_enable() builds its answer last. A code goes from
 * phone_pair_start() into the store, where it waits for a phone to enter it.
 */
#include "phone/panel/panel.hpp"

#include "core/applog.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/pairing/address.hpp"
#include "phone/pairing/pairing.hpp"
#include "phone/pairing/refusal.hpp"
#include "phone/panel/qr_svg.hpp"
#include "platform/awake.hpp"

#include <algorithm>

Json phone_state_json(const PhoneGateway& gateway, const std::string& computer_name) {
    // The values below are read one after another under separate locks, so a change in between can
    // show in some and not in others.
    const GatewayShared& shared = *gateway.shared;
    PhoneStore store = shared.store.snapshot();
    std::vector<std::string> connected = shared.connected_ids();
    Json phones = Json::array();
    // key_hash and the push subscription stay out of the answer; the page learns only whether a
    // subscription exists. The binary search relies on connected_ids() being sorted.
    for (const Phone& phone : store.phones)
        phones.push_back({{"id", phone.id},
                          {"name", phone.name},
                          {"level", phone_level_name(phone.level)},
                          {"created_ms", phone.created_ms},
                          {"seen_ms", phone.seen_ms},
                          {"connected", std::binary_search(connected.begin(), connected.end(), phone.id)},
                          {"notified", phone.push.has_value()}});
    Json looking = Json::array();
    for (const auto& [session, name] : shared.looks())
        looking.push_back({{"session", session}, {"name", name}});
    auto error = gateway.last_error();
    auto until = shared.store.pair_until(shared.now());
    auto locked = shared.store.pair_locked_until(shared.now());
    // Absent values are sent as null, so the page finds the same keys each time.
    return {{"enabled", store.enabled},
            {"port", store.port},
            {"address", store.address},
            {"address_manual", store.address_manual},
            {"running", gateway.port().has_value()},
            {"error", error ? Json(*error) : Json(nullptr)},
            {"pairing_until", until ? Json(*until) : Json(nullptr)},
            {"pairing_locked_until", locked ? Json(*locked) : Json(nullptr)},
            {"pc", computer_name},
            {"phones", std::move(phones)},
            {"awake", store.awake},
            {"awake_held", awake_is_on()},
            {"looking", std::move(looking)}};
}

Result<Json> phone_enable(PhoneGateway& gateway, bool on, const MakePhoneHost& make_host,
                          const std::string& computer_name) {
    if (on) {
        // A failed start returns here, before the edit, so `enabled` keeps its stored value.
        TRY_VOID(gateway.start(make_host()));
    } else {
        gateway.stop();
        // A code still on show must not outlive the switch-off and work after the next start.
        gateway.shared->store.pair_clear();
    }
    gateway.shared->store.edit([&](PhoneStore& store) { store.enabled = on; });
    log_info(std::string("phone: access switched ") + (on ? "on" : "off"));
    gateway.keep_awake();
    return phone_state_json(gateway, computer_name);
}

// All checks come before the code is drawn, so a refused request leaves an earlier pending code as
// it was.
Result<Json> phone_pair_start(PhoneGateway& gateway) {
    if (!gateway.port())
        return fail("Switch Phone access on first.");
    std::string address = gateway.shared->store.snapshot().address;
    if (address.empty())
        return fail(
            "Tallowbrook does not know the address the phone opens yet. Tailscale gives it once it is "
            "connected, or enter one under Advanced.");
    // Every phone would be refused the code until the lockout ends.
    if (gateway.shared->store.pair_locked_until(gateway.shared->now()))
        return fail(std::string(PhoneRefusal(PhoneRefusal::Kind::Blocked).text()));
    // With now at 1000000 the code runs until 1120000. A negative clock counts as 0.
    int64_t until = std::max<int64_t>(gateway.shared->now(), 0) + pairing_code_lifetime_ms;
    std::string code = draw_pairing_code();
    gateway.shared->store.pair_set({code, until});
    // The code sits after the #, a part browsers do not send in the request, so it stays out of
    // the requested URL.
    std::string url = address + "/#pair=" + code;
    // The code itself is kept out of the log.
    log_info("phone: a pairing code is shown (2 minutes)");
    auto svg = qr_code_svg(url);
    if (!svg)
        return fail("QR code: " + svg.error());
    return Json{{"code", code}, {"url", url}, {"svg", *svg}, {"until_ms", until}};
}

void phone_pair_cancel(PhoneGateway& gateway) { gateway.shared->store.pair_clear(); }
