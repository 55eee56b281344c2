#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "phone/pairing/store.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class PhoneHost;

// Relayed commands one socket may have unanswered at once.
inline constexpr size_t relay_limit = 8;
inline constexpr std::string_view phone_busy_text =
    "The computer is still busy with what this phone asked. Try again in a moment.";

// Hands a command the gateway does not answer itself to the host. Once the host answers, a reported
// word that succeeded is told to the desktop (`host_did`), and `done` gets the reply text for the
// phone, from whatever thread the answer came on.
void phone_relay(std::shared_ptr<PhoneHost> host, const Phone& phone, const std::string& word,
                 const Json& args, const Json& id, std::function<void(std::string reply)> done);

// {id, ok: true, result} or {id, ok: false, error}, as the phone matches replies to its commands.
std::string phone_reply_text(const Json& id, const Result<Json>& reply);

// What the desktop's Activity list is told about a reported word that succeeded; none for the others.
std::optional<Json> phone_report_detail(std::string_view word, const Json& args, const Json& answer);
