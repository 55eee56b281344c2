#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "phone/pairing/store.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class GatewayShared;
class PhoneHost;
class Runtime;

// A word of the phone command table: the lowest level that may send it, and whether the gateway
// answers it itself (else the host does).
struct PhoneWord {
    std::string_view word;
    PhoneLevel level;
    bool in_gateway;
};

// "View", "Reply" or "Full", as log lines write a level.
std::string phone_level_word(PhoneLevel level);

// The word's entry, matched byte for byte; none for a word no phone may send.
const PhoneWord* phone_word(std::string_view word);
// The refusal for a word the phone may not send (logged as a WARN line), or nothing when it may.
std::optional<std::string> phone_command_level(const Phone& phone, std::string_view word);

// False when `session`, `id` or `template` in args is a text that is neither empty nor at most 100
// bytes of ASCII letters, digits, "_" and "-".
bool phone_names_valid(const Json& args);
inline constexpr std::string_view phone_unknown_name_text = "That is not a name the computer knows.";

// The bytes that type a phone's text into a console as one bracketed paste.
std::string console_paste_bytes(std::string_view text);
// The bytes of a named key ("up", "ctrl+c", ...), or none.
std::optional<std::string> phone_key_bytes(std::string_view name);

// What one socket keeps between its commands.
struct PhoneSocketState {
    uint64_t connection = 0;
    std::optional<std::string> opened; // the tab whose output this socket receives
    uint64_t opened_live_from = 0;     // its output before this channel place came as scrollback
    std::optional<std::string> fitted; // the tab this socket sized for the phone's screen
};

// A command the gateway answers itself: a reply value (with the scrollback bytes after an `open`),
// or the error sentence.
struct PhoneCommandReply {
    Result<Json> reply;
    std::optional<std::string> bytes;
};

struct PhoneCommandContext {
    GatewayShared& shared;
    std::shared_ptr<PhoneHost> host;
    Runtime& runtime; // the delayed Enter of a message waits on its timers
};

PhoneCommandReply phone_ws_command(const PhoneCommandContext& context, PhoneSocketState& socket,
                                   const Phone& phone, std::string_view word, const Json& args);

// Gives the fitted tab back to its console, if there is one.
void phone_unfit(const PhoneHost& host, PhoneSocketState& socket);
