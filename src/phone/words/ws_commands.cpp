/*
 * Answers the words that act on the phone's own socket, the live consoles and the gateway's shared
 * state. A word reads its arguments, refuses bad ones before it changes anything for them, then
 * acts through the host or the shared state and returns a reply. Typed text passes through one
 * cleaning step, so the command check and the paste see the same characters. The socket state
 * remembers which console is open and which one is sized for the phone; a size must be given back
 * through `phone_unfit` when the phone moves on.
 */
#include <utility>

#include "phone/words/ws_commands.hpp"

#include "core/applog.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "phone/asks/asks.hpp"
#include "phone/mirror/mirror.hpp"
#include "phone/push/push_endpoint.hpp"
#include "phone/shared/gateway_shared.hpp"
#include "phone/shared/host.hpp"
#include "phone/words/phone_args.hpp"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>

namespace {

constexpr std::string_view not_running = "This session is not running on the computer.";

std::string phone_named(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Covers the control codes below 0x20, DEL and the range 0x80 to 0x9F, except tab and line feed.
// Escape (0x1B) is among those dropped, so a text cannot carry the paste's end mark and close the
// paste early.
bool is_dropped_control(char32_t c) {
    if (c == U'\t' || c == U'\n')
        return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// What a paste keeps of a text: line ends made LF, control characters dropped, at most 20,000
// characters, trailing white space gone. The "!" rule looks at exactly this, as the shell would.
std::u32string paste_text(std::string_view text) {
    std::u32string points = utf8_code_points(text);
    std::u32string kept;
    // The limit counts characters kept, so dropped ones do not use it up. White space is trimmed
    // afterwards, which can leave fewer than 20,000.
    for (size_t i = 0; i < points.size() && kept.size() < 20000; ++i) {
        char32_t c = points[i];
        if (c == U'\r' && i + 1 < points.size() && points[i + 1] == U'\n')
            continue; // the LF that follows stands for the pair
        if (!is_dropped_control(c))
            kept.push_back(c);
    }
    while (!kept.empty() && is_white_space_char(kept.back()))
        kept.pop_back();
    return kept;
}

// The kept text as one bracketed paste, its line feeds typed as the Enter key.
std::string bracketed(std::u32string typed) {
    // "a" and "b" on two lines go out as the start mark, "a", CR, "b" and the end mark. The
    // carriage returns lie inside the marks, which tell a console program that supports them that
    // this is pasted text.
    std::replace(typed.begin(), typed.end(), U'\n', U'\r');
    return "\x1b[200~" + utf8_from_code_points(typed) + "\x1b[201~";
}

// Leading white space is skipped: "  !ls" counts as a command, "hello !ls" does not, and an empty
// text does not either.
bool typed_as_command(const std::u32string& typed) {
    auto first = std::find_if(typed.begin(), typed.end(), [](char32_t c) { return !is_white_space_char(c); });
    return first != typed.end() && *first == U'!';
}

// Sends Enter on its own, 150 ms after the paste, without holding a thread.
void console_submit_later(const PhoneCommandContext& context, std::string tab) {
    auto timer =
        std::make_shared<boost::asio::steady_timer>(context.runtime.io(), std::chrono::milliseconds(150));
    // The handler owns the timer, which would otherwise be destroyed, and its wait cancelled, when
    // this function returns. Host and tab are held by the handler too, as `context` is only a
    // reference. The phone has its reply by then, so the write's result is dropped.
    timer->async_wait([timer, host = context.host, tab = std::move(tab),
                       hold = context.shared.delayed_enters.hold()](const boost::system::error_code&) {
        (void)host->host_console_write(tab, "\r");
    });
}

bool running(const PhoneCommandContext& context, const std::string& tab) {
    return context.shared.mirror->has_tab(tab);
}

// The second part of a reply is for raw console bytes; among the words here only `socket_open`
// fills it.
PhoneCommandReply fail_with(std::string_view text) { return {fail(std::string(text)), std::nullopt}; }
PhoneCommandReply empty_reply() { return {Json::object(), std::nullopt}; }

} // namespace

PhoneCommandReply socket_say(const PhoneCommandContext& context, PhoneSocketState&, const Phone& phone,
                             const Json& args) {
    std::string tab = phone_arg_text(args, "session");
    if (!running(context, tab))
        return fail_with(not_running);
    std::string text = phone_arg_text(args, "text");
    std::u32string typed = paste_text(text);
    // Must come before the write, since text already in the console cannot be taken back. A Reply
    // phone can send "hello" but not "!ls".
    if (phone.level < PhoneLevel::Full && typed_as_command(typed))
        return fail_with("A message that starts with ! is run as a command by the console's shell. That "
                         "takes the Full level.");
    if (is_blank(text))
        return fail_with("There is nothing to send.");
    // A failed write returns here, so no log line, Activity entry or Enter follows a message that
    // did not arrive.
    if (auto written = context.host->host_console_write(tab, bracketed(std::move(typed))); !written)
        return {fail(written.error()), std::nullopt};
    // Logs the length of the text as received, not its content.
    log_info("phone: " + phone_named(phone.name) + " sent a message of " + std::to_string(utf8_length(text)) +
             " character(s) to " + short_id(tab));
    context.host->host_did(phone.name, "message", {{"session", tab}});
    // An absent flag compares unequal to false, so Enter is sent unless the phone says false
    // outright.
    if (phone_arg_flag(args, "enter") != false)
        console_submit_later(context, tab);
    return empty_reply();
}

PhoneCommandReply socket_key(const PhoneCommandContext& context, PhoneSocketState&, const Phone& phone,
                             const Json& args) {
    std::string tab = phone_arg_text(args, "session");
    if (!running(context, tab))
        return fail_with(not_running);
    std::string name = phone_arg_text(args, "key");
    // The phone sends a key's name and never its bytes, so only keys from the fixed list can be
    // pressed.
    auto bytes = phone_key_bytes(name);
    if (!bytes)
        return fail_with("That key cannot be sent from a phone.");
    if (auto written = context.host->host_console_write(tab, *bytes); !written)
        return {fail(written.error()), std::nullopt};
    log_info("phone: " + phone_named(phone.name) + " pressed " + name + " in " + short_id(tab));
    return empty_reply();
}

PhoneCommandReply socket_fit(const PhoneCommandContext& context, PhoneSocketState& socket, const Phone& phone,
                             const Json& args) {
    std::string tab = phone_arg_text(args, "session");
    if (!running(context, tab))
        return fail_with(not_running);
    auto cols_arg = phone_arg_count(args, "cols");
    auto rows_arg = phone_arg_count(args, "rows");
    // Columns are held to 20 to 300 and rows to 8 to 120, with the lower bound also standing in
    // for a missing value: 12 columns become 20 and 500 become 300. The upper bound is applied in
    // 64 bits before the cast, so a huge number cannot wrap to a small one.
    uint16_t cols =
        cols_arg && *cols_arg > 19 ? static_cast<uint16_t>(std::min<uint64_t>(*cols_arg, 300)) : 20;
    uint16_t rows = rows_arg && *rows_arg > 7 ? static_cast<uint16_t>(std::min<uint64_t>(*rows_arg, 120)) : 8;
    // A socket sizes one console at a time: the former one is released before the new one is
    // noted. Fitting the same console again only changes its size.
    if (socket.fitted && *socket.fitted != tab)
        context.host->host_fit(*socket.fitted, std::nullopt);
    socket.fitted = tab;
    context.host->host_fit(tab, PhoneFitSize{cols, rows});
    log_info("phone: " + phone_named(phone.name) + " sized the console of " + short_id(tab) +
             " for its screen (" + std::to_string(cols) + "x" + std::to_string(rows) + ")");
    return empty_reply();
}

PhoneCommandReply socket_open(const PhoneCommandContext& context, PhoneSocketState& socket, const Phone&,
                              const Json& args) {
    // Released before the lookup, so the former console gets its size back even when the new one
    // is not running.
    phone_unfit(*context.host, socket);
    std::string tab = phone_arg_text(args, "session");
    auto found = context.shared.mirror->tab(tab);
    if (!found) {
        // Otherwise the socket would still count as having the former console open.
        socket.opened.reset();
        return fail_with(not_running);
    }
    socket.opened = tab;
    // Comes from the same lookup as the scrollback below, so the two belong together.
    socket.opened_live_from = found->live_from;
    // Built before the scrollback is moved into the reply, as its size must be read while it is
    // still there.
    Json reply = {{"cols", found->cols},
                  {"rows", found->rows},
                  {"cut", found->truncated},
                  {"bytes", found->scrollback.size()}};
    return {std::move(reply), std::move(found->scrollback)};
}

PhoneCommandReply socket_close(const PhoneCommandContext& context, PhoneSocketState& socket, const Phone&,
                               const Json&) {
    phone_unfit(*context.host, socket);
    socket.opened.reset();
    return empty_reply();
}

// Gives the size back but leaves the console open, unlike `socket_close`.
PhoneCommandReply socket_unfit(const PhoneCommandContext& context, PhoneSocketState& socket, const Phone&,
                               const Json&) {
    phone_unfit(*context.host, socket);
    return empty_reply();
}

PhoneCommandReply socket_look(const PhoneCommandContext& context, PhoneSocketState& socket,
                              const Phone& phone, const Json& args) {
    std::string session = phone_arg_text(args, "session");
    if (session.size() > 80)
        return fail_with("That is not a session.");
    // An empty session leaves this unset, which is how a phone says it looks at none.
    std::optional<std::pair<std::string, std::string>> entry;
    if (!session.empty())
        entry.emplace(session, phone.name);
    // The host is told only when `set_looking` returns true, so a repeated look need not cause
    // further work.
    if (context.shared.set_looking(socket.connection, std::move(entry)))
        context.host->host_changed();
    return empty_reply();
}

PhoneCommandReply socket_chat(const PhoneCommandContext& context, PhoneSocketState&, const Phone&,
                              const Json& args) {
    std::string session = phone_arg_text(args, "session");
    auto asked = phone_arg_count(args, "limit");
    // 40 when no limit is given, otherwise 1 to 400: 0 becomes 1 and 1000 becomes 400.
    unsigned limit = !asked ? 40 : *asked == 0 ? 1 : static_cast<unsigned>(std::min<uint64_t>(*asked, 400));
    PhoneChatPage page = context.host->host_chat(session, limit);
    return {Json{{"msgs", std::move(page.msgs)}, {"more", page.more}}, std::nullopt};
}

PhoneCommandReply socket_notify(const PhoneCommandContext& context, PhoneSocketState&, const Phone& phone,
                                const Json& args) {
    // Starts from the phone's present settings, so a flag that is not sent keeps its value:
    // {"done": false} leaves `needs` and `text` alone. The reply holds the full result.
    PhoneNotify settings = phone.notify;
    settings.needs = phone_arg_flag(args, "needs").value_or(settings.needs);
    settings.done = phone_arg_flag(args, "done").value_or(settings.done);
    settings.text = phone_arg_flag(args, "text").value_or(settings.text);
    context.shared.store.update(phone.id, [&](Phone& stored) { stored.notify = settings; });
    return {phone_notify_json(settings), std::nullopt};
}

PhoneCommandReply socket_push_on(const PhoneCommandContext& context, PhoneSocketState&, const Phone& phone,
                                 const Json& args) {
    PushSub sub{trim_white_space(phone_arg_text(args, "endpoint")),
                trim_white_space(phone_arg_text(args, "p256dh")),
                trim_white_space(phone_arg_text(args, "auth"))};
    // Checked after trimming, so a key of white space alone counts as empty. The size limits bound
    // what a phone can put in the store, and nothing is stored unless every test passes.
    bool accepted = push_endpoint_allowed(sub.endpoint) && sub.endpoint.size() <= 2000 &&
                    !sub.p256dh.empty() && sub.p256dh.size() <= 200 && !sub.auth.empty() &&
                    sub.auth.size() <= 100;
    if (!accepted)
        return fail_with("That is not a browser's notification address.");
    context.shared.store.update(phone.id, [&](Phone& stored) { stored.push = sub; });
    log_info("phone: " + phone_named(phone.name) + " asked for notifications");
    context.host->host_changed();
    return empty_reply();
}

PhoneCommandReply socket_push_off(const PhoneCommandContext& context, PhoneSocketState&, const Phone& phone,
                                  const Json&) {
    context.shared.store.update(phone.id, [](Phone& stored) { stored.push.reset(); });
    log_info("phone: " + phone_named(phone.name) + " switched its notifications off");
    context.host->host_changed();
    return empty_reply();
}

PhoneCommandReply socket_push_key(const PhoneCommandContext& context, PhoneSocketState&, const Phone&,
                                  const Json&) {
    auto key = context.host->host_push_key();
    if (!key)
        return {fail(key.error()), std::nullopt};
    return {Json{{"key", *key}}, std::nullopt};
}

PhoneCommandReply socket_answer(const PhoneCommandContext& context, PhoneSocketState&, const Phone& phone,
                                const Json& args) {
    // Checked first, so an unknown answer never reaches the ask.
    std::string how = phone_arg_text(args, "how");
    if (how != "allow" && how != "always" && how != "deny" && how != "pick")
        return fail_with("That is not an answer.");
    // No session back means no ask was settled by this call; a missing id is looked up as 0.
    auto session = ask_answer(context.shared.asks, phone_arg_count(args, "id").value_or(0), args);
    if (!session)
        return fail_with("This was answered already, on the computer or by another phone.");
    log_info("phone: " + phone_named(phone.name) + " answered what " + short_id(*session) + " asked (" + how +
             ")");
    // Sent after the answer is taken, so the phones get the asks as they stand now.
    phone_broadcast_asks(context.shared);
    context.host->host_did(phone.name, "answer", {{"session", *session}, {"how", how}});
    return empty_reply();
}

PhoneCommandReply socket_sessions(const PhoneCommandContext& context, PhoneSocketState&, const Phone&,
                                  const Json&) {
    // The shared list is JSON text already, and is parsed here to fit into the reply. Text that
    // does not parse gives an empty list, not a failure.
    auto text = context.shared.sessions_json();
    auto parsed = json_parse_bounded(*text);
    return {parsed ? std::move(*parsed) : Json::array(), std::nullopt};
}

// Checks the form of names, not their presence: a missing member, one that is not text and an
// empty string all pass. A name such as "../x" fails on its dots and slash, and one over 100 bytes
// fails on its length.
bool phone_names_valid(const Json& args) {
    if (!args.is_object())
        return true;
    for (const char* key : {"session", "id", "template"}) {
        auto found = args.find(key);
        if (found == args.end() || !found->is_string())
            continue;
        const std::string& name = found->get_ref<const std::string&>();
        bool valid = name.size() <= 100 && std::all_of(name.begin(), name.end(), [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '_' || c == '-';
                     });
        if (!valid)
            return false;
    }
    return true;
}

// Gives the same bytes `socket_say` writes for a text, without its checks on level and blank text.
std::string console_paste_bytes(std::string_view text) { return bracketed(paste_text(text)); }

std::optional<std::string> phone_key_bytes(std::string_view name) {
    // Arrows and shift+tab are the usual terminal escape sequences, and ctrl+c is the single byte
    // 3. Names must match exactly, so "Enter" is not found.
    static constexpr std::pair<std::string_view, std::string_view> keys[] = {
        {"1", "1"},
        {"2", "2"},
        {"3", "3"},
        {"4", "4"},
        {"5", "5"},
        {"up", "\x1b[A"},
        {"down", "\x1b[B"},
        {"right", "\x1b[C"},
        {"left", "\x1b[D"},
        {"enter", "\r"},
        {"esc", "\x1b"},
        {"tab", "\t"},
        {"shift+tab", "\x1b[Z"},
        {"ctrl+c", "\x03"},
    };
    for (const auto& [key, bytes] : keys)
        if (key == name)
            return std::string(bytes);
    return std::nullopt;
}

// Harmless to repeat: the fitted console is cleared from the socket before the host is told, so a
// second call finds nothing to release.
void phone_unfit(const PhoneHost& host, PhoneSocketState& socket) {
    if (!socket.fitted)
        return;
    std::string tab = std::move(*socket.fitted);
    socket.fitted.reset();
    host.host_fit(tab, std::nullopt);
}
