#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "phone/push/web_push.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PushKeyCell;

// What notifications need of the phone store and the gateway.
class PushPhoneBook {
public:
    virtual ~PushPhoneBook() = default;
    // The paired phones in store order, copied under the store's lock.
    virtual std::vector<Phone> phones() const = 0;
    virtual bool gateway_running() const = 0;
    // Under the store's lock: the phone with this id, when it is still there, loses its
    // subscription and phones.json is saved.
    virtual void drop_push(std::string_view phone_id) = 0;
};

// One notification as the desktop pages ask for it: kind "needs", "done" (or any other word),
// "job" or "test"; a session's tab id or a job's id; names; the question or message, if any.
struct PhoneNotice {
    std::string kind;
    std::string session;
    std::string name;
    std::string place;
    std::optional<std::string> text;
};

// The payload a phone's service worker shows: {"t","b","s","k"} in compact form, the name and
// place cut to 60 characters and the text to 140, control characters dropped first.
std::string notification_text(std::string_view kind, std::string_view name, std::string_view place,
                              std::optional<std::string_view> text, std::string_view session);

// Whether the phone's flags ask for this kind: "needs" follows `needs`, every other kind `done`.
bool notify_wants(const PhoneNotify& notify, std::string_view kind);

// The command body: picks the subscribed phones that want this kind and, while the gateway runs,
// sends to them on a thread of its own. Returns at once; fails only when no thread can be made.
Result<void> phone_notify(std::shared_ptr<PushPhoneBook> book, std::shared_ptr<PushKeyCell> key,
                          PhoneNotice notice);
// True once every fan-out that phone_notify started has ended; false when `limit` passed first.
bool phone_notify_wait_idle(std::chrono::milliseconds limit);

// The fan-out: one phone after the other, each outcome logged; phones that Tailscale shows offline
// are passed over, and a subscription the push service has dropped (404, 410) is dropped here too.
void phone_notify_send(const std::vector<Phone>& phones, const PhoneNotice& notice, PushPhoneBook& book,
                       PushKeyCell& key);

// Whether `tailscale status --json` answer leaves the phone at `tail_ip` reachable: only a running
// Tailscale whose peer with that address is not Online says no.
bool tailscale_reachable(const Json& status, std::string_view tail_ip);

// The phone word `push_test`: one test message to the asking phone, whatever its flags; {text}, or
// the sentence the phone shows.
Result<Json> push_test(PushPhoneBook& book, PushKeyCell& key, std::string_view phone_id,
                       std::string_view product_name);
