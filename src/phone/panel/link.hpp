#pragma once

#include "core/json.hpp"

#include <string>

class PhoneGateway;

// Looks at Tailscale, sets Serve up for the running gateway when `setup` allows, and adopts
// Tailscale's address unless one was typed by hand. Answers the panel state with "link" at its end.
Json phone_link(PhoneGateway& gateway, bool setup, const std::string& computer_name);

// Asks the stored address from this computer: {"ok", "text"}.
Json phone_test(const PhoneGateway& gateway, const std::string& computer_name);
