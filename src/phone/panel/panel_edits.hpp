#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "phone/pairing/store.hpp"
#include "phone/panel/panel.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PhoneGateway;

// What `phone_set` was given; each member absent when not given.
struct PhoneSettingsChange {
    std::optional<uint16_t> port;
    std::optional<std::string> address;
    std::optional<bool> awake;
};

// Stores the settings given; a new port restarts a running gateway there. Answers the panel state.
Result<Json> phone_set(PhoneGateway& gateway, const PhoneSettingsChange& change,
                       const MakePhoneHost& make_host, const std::string& computer_name);
// Sets a paired phone's level and closes its sockets, so that it learns the level on reconnecting.
Result<Json> phone_level(PhoneGateway& gateway, const std::string& id, PhoneLevel level,
                         const std::string& computer_name);
// Removes the phone with that id, or every phone without one, and closes their sockets.
Json phone_remove(PhoneGateway& gateway, const std::optional<std::string>& id,
                  const std::string& computer_name);

// The desktop's session rows and workspaces, and its past sessions: cached for phones that connect
// and sent to those that listen.
void phone_sessions(PhoneGateway& gateway, const Json& list, std::vector<std::string> roots);
void phone_past(PhoneGateway& gateway, const Json& list);
