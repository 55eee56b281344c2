/*
 * Sends a test notification to one paired phone and turns the outcome into a sentence for its
 * user. push_test finds the phone and its subscription, sends through guarded_task and sorts the
 * status into accepted, permission gone or refused. Only the second outcome changes the book.
 */
#include "core/applog.hpp"
#include "phone/push/push_key.hpp"
#include "phone/push/push_notify.hpp"

#include <algorithm>
#include <ctime>
#include <exception>

namespace {

// The test message itself: its payload, the key, the message; the status or an error text.
Result<uint16_t> push_notify_task(PushKeyCell& key_cell, const PushSub& sub, std::string_view product_name) {
    std::string payload = notification_text("test", product_name, "", "This is the test you asked for.", "");
    PushKey key = TRY(key_cell.get());
    return send_web_push(key, sub, payload, static_cast<int64_t>(std::time(nullptr)));
}

// The task with what it may throw (no random numbers) turned into its error text.
Result<uint16_t> guarded_task(PushKeyCell& key_cell, const PushSub& sub, std::string_view product_name) {
    // TRY passes on failures that come back as a Result; the catch gives thrown ones the same
    // shape, so push_test has a single failure path.
    try {
        return push_notify_task(key_cell, sub, product_name);
    } catch (const std::exception& error) {
        return fail(std::string("the test stopped before it was sent: ") + error.what());
    }
}

} // namespace

Result<Json> push_test(PushPhoneBook& book, PushKeyCell& key_cell, std::string_view phone_id,
                       std::string_view product_name) {
    // This local list must outlive `phone`, which points into it: the name is still read after
    // drop_push has changed the book.
    std::vector<Phone> phones = book.phones();
    auto phone = std::find_if(phones.begin(), phones.end(), [&](const Phone& p) { return p.id == phone_id; });
    if (phone == phones.end())
        return fail("This phone is not paired any more.");
    if (!phone->push)
        return fail("Notifications are not switched on for this phone.");

    Result<uint16_t> sent = guarded_task(key_cell, *phone->push, product_name);
    // Reached when there is no HTTP status at all, for example with no usable key or no curl. The
    // subscription stays, since the push service has said nothing about it.
    if (!sent) {
        log_warn("phone: a test notification to \"" + phone->name + "\" was not sent: " + sent.error());
        return fail(sent.error());
    }
    std::string status = std::to_string(*sent);
    if (*sent == 200 || *sent == 201 || *sent == 202) {
        log_info("phone: a test notification went to \"" + phone->name + "\" (" + status + ")");
        return Json{{"text",
                     "Sent. It should arrive within a few seconds. If it does not, look at this phone's "
                     "settings: notifications for the browser, and battery saving for it."}};
    }
    // With these two codes a push service says that the subscription no longer exists. It is
    // dropped so that the phone counts as switched off until the user subscribes again.
    if (*sent == 404 || *sent == 410) {
        book.drop_push(phone->id);
        log_info("phone: \"" + phone->name + "\" no longer takes notifications (" + status +
                 "); switched off");
        return fail("The browser has taken its permission back. Switch notifications on again.");
    }
    log_warn("phone: a test notification to \"" + phone->name + "\" was refused (" + status + ")");
    return fail("The browser's notification service refused it (" + status + ").");
}
