/*
 * Applies the panel's changes to settings and phones, and passes the desktop's session lists on to
 * the gateway. Each change is stored first and only then takes effect on the gateway or on open
 * sockets, so a phone that reconnects meets the new state.
 */
#include "phone/panel/panel_edits.hpp"

#include "core/applog.hpp"
#include "core/utf8.hpp"
#include "phone/gateway/gateway.hpp"

Result<Json> phone_set(PhoneGateway& gateway, const PhoneSettingsChange& change,
                       const MakePhoneHost& make_host, const std::string& computer_name) {
    PhoneStoreHandle& store = gateway.shared->store;
    uint16_t old_port = store.snapshot().port;
    // One edit for all members means one save, and no reader sees only part of the change.
    store.edit([&](PhoneStore& settings) {
        if (change.port)
            settings.port = *change.port;
        if (change.awake)
            settings.awake = *change.awake;
        if (change.address) {
            // An empty text hands the address back to Tailscale.
            settings.address_manual = !is_blank(*change.address);
            settings.address = *change.address;
        }
    });
    // Compares what was stored, not what was asked, since edit() may correct the port: asking for
    // 80 while on 8790 stores 8790 and restarts nothing. If the start fails, the error is returned
    // with the new port stored and the gateway stopped.
    if (store.snapshot().port != old_port && gateway.port()) {
        gateway.stop();
        TRY_VOID(gateway.start(make_host()));
    }
    gateway.keep_awake();
    return phone_state_json(gateway, computer_name);
}

Result<Json> phone_level(PhoneGateway& gateway, const std::string& id, PhoneLevel level,
                         const std::string& computer_name) {
    // An unknown id returns here, before any socket is closed.
    TRY_VOID(gateway.shared->store.set_level(id, level));
    gateway.shared->broadcast.send(GatewayMessage::close(id, "level"));
    log_info("phone: level of " + id + " set to " + std::string(phone_level_name(level)));
    return phone_state_json(gateway, computer_name);
}

Json phone_remove(PhoneGateway& gateway, const std::optional<std::string>& id,
                  const std::string& computer_name) {
    if (id) {
        gateway.shared->store.remove(*id);
        log_info("phone: removed " + *id);
    } else {
        size_t removed = gateway.shared->store.remove_all();
        log_info("phone: removed all " + std::to_string(removed) + " phone(s)");
    }
    // Sent after the removal, so a phone that reconnects at once is no longer found. An absent id
    // stands for all phones here too.
    gateway.shared->broadcast.send(GatewayMessage::close(id, "removed"));
    return phone_state_json(gateway, computer_name);
}

void phone_sessions(PhoneGateway& gateway, const Json& list, std::vector<std::string> roots) {
    gateway.shared->set_sessions(list, std::move(roots));
}

void phone_past(PhoneGateway& gateway, const Json& list) { gateway.shared->set_past(list); }
