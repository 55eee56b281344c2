/*
 * Delivers one notice to the subscribed phones through their push services, away from the caller's
 * thread. phone_notify picks the phones on the calling thread and starts a detached one; there
 * phone_notify_send gets the key, asks Tailscale at most once and takes the phones in turn, and
 * send_to logs each outcome. The phones are copies, so a change to a subscription goes back
 * through the book.
 */
#include "core/applog.hpp"
#include "core/in_flight.hpp"
#include "core/threads.hpp"
#include "phone/push/push_key.hpp"
#include "phone/push/push_notify.hpp"
#include "phone/tailscale/tailscale.hpp"

#include <algorithm>
#include <ctime>

namespace {

// The fan-outs of every book: their threads are the process's, not a book's.
InFlight& fanouts() {
    // A local static is built on first use, and the language makes that safe when several threads
    // arrive together.
    static InFlight running;
    return running;
}

// `tailscale status --json` once per fan-out, and only when a phone has a Tailscale address; none
// without the program or a readable answer.
std::optional<Json> tailscale_status_for(const std::vector<Phone>& phones) {
    bool wanted = std::any_of(phones.begin(), phones.end(), [](const Phone& phone) { return phone.tail_ip; });
    if (!wanted)
        return std::nullopt;
    return tailscale_status_document();
}

// Needs `phone.push` to be set; phone_notify_send passes over phones without it.
void send_to(const Phone& phone, const PushKey& key, const PhoneNotice& notice, PushPhoneBook& book) {
    // A view into `notice`, which outlives this call. It stays empty unless the phone's flags
    // allow the text.
    std::optional<std::string_view> text;
    if (phone.notify.text && notice.text)
        text = *notice.text;
    std::string payload = notification_text(notice.kind, notice.name, notice.place, text, notice.session);
    Result<uint16_t> sent =
        send_web_push(key, *phone.push, payload, static_cast<int64_t>(std::time(nullptr)));
    // No status came back at all, so nothing is known about the subscription and it is kept.
    if (!sent) {
        log_warn("phone: a notification to \"" + phone.name + "\" was not sent: " + sent.error());
        return;
    }
    std::string status = std::to_string(*sent);
    if (*sent == 404 || *sent == 410) {
        book.drop_push(phone.id);
        log_info("phone: \"" + phone.name + "\" no longer takes notifications (" + status +
                 "); switched off");
    } else if (*sent >= 200 && *sent < 300) {
        log_info("phone: a notification (" + notice.kind + ") went to \"" + phone.name + "\" (" + status +
                 ")");
    } else {
        // Only an answer the push service took counts as sent: a refusal, or no answer at all (0), is not.
        log_warn("phone: a notification to \"" + phone.name + "\" was refused (" + status + ")");
    }
}

} // namespace

bool tailscale_reachable(const Json& status, std::string_view tail_ip) {
    if (!status.is_object())
        return true;
    auto backend = status.find("BackendState");
    if (backend == status.end() || !backend->is_string() || backend->get_ref<const std::string&>().empty())
        return true;
    // Any other state, such as "Stopped", counts as unreachable before a single peer is looked at.
    if (*backend != "Running")
        return false;
    auto peers = status.find("Peer");
    if (peers == status.end() || !peers->is_object())
        return true;
    for (const auto& peer : *peers) {
        if (!peer.is_object())
            continue;
        auto addresses = peer.find("TailscaleIPs");
        if (addresses == peer.end() || !addresses->is_array())
            continue;
        bool holds = std::any_of(addresses->begin(), addresses->end(), [&](const Json& address) {
            return address.is_string() && address.get_ref<const std::string&>() == tail_ip;
        });
        if (holds) {
            auto online = peer.find("Online");
            // The first peer with the address decides. Here a missing or non-boolean "Online"
            // means offline, whereas gaps elsewhere in the document count as reachable.
            return online != peer.end() && online->is_boolean() && online->get<bool>();
        }
    }
    return true;
}

void phone_notify_send(const std::vector<Phone>& phones, const PhoneNotice& notice, PushPhoneBook& book,
                       PushKeyCell& key_cell) {
    // The first call may read or create the key file, which therefore happens on this thread and
    // before Tailscale is asked.
    Result<PushKey> key = key_cell.get();
    if (!key) {
        log_warn("phone: notifications cannot be sent: this install's key could not be read");
        return;
    }
    std::optional<Json> tailscale = tailscale_status_for(phones);
    for (const Phone& phone : phones) {
        if (!phone.push)
            continue;
        // Without a status document the phone is tried anyway; only a clear answer holds a
        // notification back.
        if (phone.tail_ip && tailscale && !tailscale_reachable(*tailscale, *phone.tail_ip)) {
            log_info("phone: no notification (" + notice.kind + ") for \"" + phone.name +
                     "\": it is not on Tailscale now");
            continue;
        }
        send_to(phone, *key, notice, book);
    }
}

Result<void> phone_notify(std::shared_ptr<PushPhoneBook> book, std::shared_ptr<PushKeyCell> key,
                          PhoneNotice notice) {
    std::vector<Phone> kept = book->phones();
    std::erase_if(
        kept, [&](const Phone& phone) { return !phone.push || !notify_wants(phone.notify, notice.kind); });
    // Having nobody to send to is a success, and no thread is started for it.
    if (kept.empty() || !book->gateway_running())
        return {};
    // The closure owns all it uses: the list and notice are moved in, and the shared pointers keep
    // book and key alive after the caller has gone. `hold` is taken before the thread starts, so a
    // wait begun right after this call already counts this fan-out.
    return start_detached_thread("phone-notify",
                                 [kept = std::move(kept), notice = std::move(notice), book, key,
                                  hold = fanouts().hold()] { phone_notify_send(kept, notice, *book, *key); });
}

bool phone_notify_wait_idle(std::chrono::milliseconds limit) { return fanouts().wait_idle(limit); }
