/*
 * Relays a phone's command to the host and turns the outcome into the reply text for the socket.
 * phone_relay prepares the arguments and hands the host a callback. When the host answers, the
 * callback first reports a successful command to the desktop, if its word is marked as reported,
 * and then passes the reply on.
 */
#include "phone/socket/ws_relay.hpp"

#include "phone/shared/host.hpp"
#include "phone/words/table.hpp"

#include <memory>

namespace {

// The argument when it is a text of 1 to 400 bytes, else the empty text.
std::string short_text(const Json& args, const char* key) {
    auto found = args.find(key);
    if (found == args.end() || !found->is_string())
        return {};
    const auto& text = found->get_ref<const std::string&>();
    // A text over the limit is dropped whole, not shortened: 401 bytes give the empty text.
    return text.empty() || text.size() > 400 ? std::string() : text;
}

} // namespace

std::optional<Json> phone_report_detail(std::string_view word, const Json& args, const Json& answer) {
    if (const PhoneWordEntry* entry = phone_word(word); !entry || !entry->reported)
        return std::nullopt;
    // The session named in the answer goes before the one in the arguments, which is used only
    // when the answer has none as a string.
    std::string session = answer.is_object() && answer.contains("session") && answer["session"].is_string()
                              ? answer["session"].get<std::string>()
                              : short_text(args, "session");
    auto push = args.find("push");
    // `push` is true only for a JSON true; a missing value, a number or the text "true" gives
    // false.
    return Json{{"session", session},
                {"repo", short_text(args, "repo")},
                {"action", short_text(args, "action")},
                {"push", push != args.end() && push->is_boolean() && push->get<bool>()},
                {"job", word == "run_job" ? short_text(args, "id") : std::string()}};
}

std::string phone_reply_text(const Json& id, const Result<Json>& reply) {
    Json out = {{"id", id}, {"ok", reply.has_value()}};
    if (reply)
        out["result"] = *reply;
    else
        out["error"] = reply.error();
    return json_dump(out);
}

void phone_relay(std::shared_ptr<PhoneHost> host, const Phone& phone, const std::string& word,
                 const Json& args, const Json& id, std::function<void(std::string reply)> done) {
    // Anything but an object becomes an empty one, because the key lookups and the assignment
    // below need an object.
    Json request = args.is_object() ? args : Json::object();
    if (word == "push_test")
        request["phone"] = phone.id;
    // The host may answer from another thread after this socket (and its phone record) are gone.
    auto report = [host, name = phone.name, word, request](const Json& answer) {
        if (auto detail = phone_report_detail(word, request, answer))
            host->host_did(name, word, std::move(*detail));
    };
    PhoneAnswer answer = [report = std::move(report), id, done = std::move(done)](Result<Json> outcome) {
        // A failed command is not reported to the desktop, but the phone still gets its reply with
        // the error.
        if (outcome)
            report(*outcome);
        done(phone_reply_text(id, outcome));
    };
    // `report` holds its own copy of `request`, so the original can be moved away here.
    host->host_request(word, std::move(request), std::move(answer));
}
