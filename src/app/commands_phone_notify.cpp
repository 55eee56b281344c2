// The desktop pages' pushes to paired phones; the body lives in src/phone.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "phone/gateway/push_phone_book.hpp"
#include "phone/push/push_notify.hpp"

namespace {

// Reads a notice from the page's arguments and pushes it to the phones, using the phone book taken
// from state.phone and the application's push key. Only the text field may be left out; the first
// bad argument ends the command before anything is pushed.
Result<Json> phone_notify_command(AppState& state, const Json& json) {
    Args args("phone_notify", json);
    PhoneNotice notice;
    notice.kind = TRY(args.text("kind"));
    notice.session = TRY(args.text("session"));
    notice.name = TRY(args.text("name"));
    notice.place = TRY(args.text("place"));
    notice.text = TRY(args.optional_text("text"));
    TRY_VOID(phone_notify(gateway_phone_book(state.phone), state.push_key, std::move(notice)));
    return Json(nullptr);
}

const Command commands[] = {
    {"phone_notify", CommandKind::Async, phone_notify_command},
};

} // namespace

std::span<const Command> phone_notify_commands() { return commands; }
