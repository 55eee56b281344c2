/*
 * Connects the panel to Tailscale: phone_link() sets up or inspects the link and may store its
 * address, and phone_test() tries the stored address. Both work from store snapshots, so no store
 * lock is held while outside programs run.
 */
#include "phone/panel/link.hpp"

#include "core/applog.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/panel/address_check.hpp"
#include "phone/panel/panel.hpp"
#include "phone/tailscale/tailscale.hpp"

namespace {

// Tailscale's address becomes the phone address, unless the user typed one; an equal address
// leaves phones.json alone.
void adopt_address(PhoneStoreHandle& store, const std::string& address) {
    // Checked on a copy first, because edit() writes the file even when nothing changes.
    PhoneStore now = store.snapshot();
    if (now.address_manual || now.address == address)
        return;
    // Checked again under the lock: the user may have typed an address since the snapshot.
    store.edit([&](PhoneStore& settings) {
        if (!settings.address_manual)
            settings.address = address;
    });
}

} // namespace

Json phone_link(PhoneGateway& gateway, bool setup, const std::string& computer_name) {
    uint16_t port = gateway.shared->store.snapshot().port;
    TailscaleLink link = tailscale_serve_setup(port, setup, gateway.port().has_value());
    if (link.address)
        adopt_address(gateway.shared->store, *link.address);
    // Built after the address is adopted, so the answer already shows the new one.
    Json state = phone_state_json(gateway, computer_name);
    state["link"] = tailscale_link_json(link);
    return state;
}

// Waits for curl, so a call can take several seconds.
Json phone_test(const PhoneGateway& gateway, const std::string& computer_name) {
    std::string address = gateway.shared->store.snapshot().address;
    AddressTestResult result = phone_address_test(address, computer_name);
    log_info(std::string("phone: the address was tested from here (") +
             (result.ok ? "it reaches this app" : "it does not") + ")");
    return Json{{"ok", result.ok}, {"text", result.text}};
}
