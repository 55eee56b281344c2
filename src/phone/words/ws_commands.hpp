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

// A word the gateway answers itself, on the phone's socket, once the phone's level allows it.
using PhoneSocketWord = PhoneCommandReply (*)(const PhoneCommandContext& context, PhoneSocketState& socket,
                                              const Phone& phone, const Json& args);

// The words answered on the socket: the console's, the mirror's, the phone's own settings and the
// desktop's lists.
PhoneCommandReply socket_say(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_key(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_fit(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_unfit(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_open(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_close(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_look(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_chat(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_answer(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_notify(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_push_on(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_push_off(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_push_key(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);
PhoneCommandReply socket_sessions(const PhoneCommandContext&, PhoneSocketState&, const Phone&, const Json&);

// Gives the fitted tab back to its console, if there is one.
void phone_unfit(const PhoneHost& host, PhoneSocketState& socket);
