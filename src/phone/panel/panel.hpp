#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <functional>
#include <memory>
#include <string>

class PhoneGateway;
class PhoneHost;

// The desktop Phone panel's commands. Each takes the gateway and answers the JSON the page reads.
using MakePhoneHost = std::function<std::shared_ptr<PhoneHost>()>;

// The panel's state: settings, running, error, pairing expiry, name, phones, keep-awake, looks.
Json phone_state_json(const PhoneGateway& gateway, const std::string& computer_name);
// Starts (on) or stops (off) the gateway, then stores `enabled` and applies keep-awake.
Result<Json> phone_enable(PhoneGateway& gateway, bool on, const MakePhoneHost& make_host,
                          const std::string& computer_name);
// A new pairing code: {code, url, svg, until_ms}.
Result<Json> phone_pair_start(PhoneGateway& gateway);
void phone_pair_cancel(PhoneGateway& gateway);
