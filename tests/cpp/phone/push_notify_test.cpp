// Notifications to phones: the payload, the Tailscale check, the fan-out and the push test, with
// the stand-in curl as the push service and a phone list in memory.
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/gateway/push_phone_book.hpp"
#include "phone/push/push_key.hpp"
#include "phone/push/push_notify.hpp"
#include "phone/shared/host.hpp"
#include "push_receiver.hpp"
#include "push_sandbox.hpp"
#include "support/http.hpp"
#include "support/quiet_phone_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The expected strings are whole JSON texts, so member order and escaping are checked too. Names
// and places are cut to 60 characters and the text to 140, and an empty or absent part leaves no
// line break behind.
TEST(NotificationText, CutsAndJoinsItsParts) {
    struct Case {
        std::string kind, name, place;
        std::optional<std::string> text;
        std::string expected;
    };
    std::string seventy(70, 'n');
    std::string accents;
    // Each letter takes two bytes in UTF-8, so 70 of them are 140 bytes. The expected cut at 60
    // characters is therefore 120 bytes, which a limit counted in bytes would miss.
    for (int i = 0; i < 70; ++i)
        accents += "\u00e9";
    // Control characters go before the cut: five of them stand ahead of 150 letters, and 140
    // letters still remain. The line break inside "Allow npm test?\nnow" disappears as well, so
    // the one left in the body is the join between text and place. A kind without wording of its
    // own reads as "is done".
    const std::vector<Case> cases = {
        {"needs", "Fix the nav", "app / web", "Allow npm test?\nnow",
         R"({"t":"Fix the nav needs you","b":"Allow npm test?now\napp / web","s":"t1","k":"needs"})"},
        {"done", "A", "", "Finished.", R"({"t":"A is done","b":"Finished.","s":"t1","k":"done"})"},
        {"whatever", "A", "p", std::nullopt, R"({"t":"A is done","b":"p","s":"t1","k":"whatever"})"},
        {"job", "Nightly", "", std::nullopt, R"({"t":"Nightly has a report","b":"","s":"t1","k":"job"})"},
        {"test", "", "", "", R"({"t":" can reach this phone","b":"","s":"t1","k":"test"})"},
        {"done", seventy, "", std::nullopt,
         R"({"t":")" + seventy.substr(0, 60) + R"( is done","b":"","s":"t1","k":"done"})"},
        {"done", accents, "", std::nullopt,
         R"({"t":")" + accents.substr(0, 120) + R"( is done","b":"","s":"t1","k":"done"})"},
        {"done", "A", std::string(80, 'p'), "\t\r\n\u0085\x7f" + std::string(150, 't'),
         R"({"t":"A is done","b":")" + std::string(140, 't') + "\\n" + std::string(60, 'p') +
             R"(","s":"t1","k":"done"})"},
        {"done", "A\nB", "x\u0001y", "", R"({"t":"AB is done","b":"xy","s":"t1","k":"done"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notification_text(c.kind, c.name, c.place, c.text, "t1"), c.expected)
            << c.kind << " " << c.name;
}

// The check may only hold a message back on a clear no. Unknown shapes, a missing peer list and a
// peer that is not listed count as reachable; a named state other than Running, or a listed peer
// that is not online, does not.
TEST(TailscaleReach, OnlyAnOfflinePeerOfARunningTailscaleSaysNo) {
    auto running = [](const std::string& peers) {
        return R"({"BackendState":"Running","Peer":)" + peers + "}";
    };
    const std::string ip = "100.64.0.7";
    struct Case {
        std::string output;
        bool reachable;
    };
    // Online has to be the boolean true: a missing member or the string "true" counts as offline.
    // In the last case x is no object and a's address is no list, so both are passed over; b then
    // matches as offline and decides, although c lists the same address as online.
    const std::vector<Case> cases = {
        {"", true},
        {"not json", true},
        {running(R"({"a":{"TailscaleIPs":["100.64.0.7"],"Online":false}})") + " trailing", true},
        {"[]", true},
        {"{}", true},
        {R"({"BackendState":""})", true},
        {R"({"BackendState":3})", true},
        {R"({"BackendState":"Stopped"})", false},
        {R"({"BackendState":"NeedsLogin","Peer":{}})", false},
        {R"({"BackendState":"Running"})", true},
        {running("[]"), true},
        {running("{}"), true},
        {running(R"({"a":{"TailscaleIPs":["100.64.0.8"],"Online":false}})"), true},
        {running(R"({"a":{"TailscaleIPs":["fd7a::1","100.64.0.7"],"Online":true}})"), true},
        {running(R"({"a":{"TailscaleIPs":["100.64.0.7"],"Online":false}})"), false},
        {running(R"({"a":{"TailscaleIPs":["100.64.0.7"]}})"), false},
        {running(R"({"a":{"TailscaleIPs":["100.64.0.7"],"Online":"true"}})"), false},
        {running(
             R"({"x":7,"a":{"TailscaleIPs":"100.64.0.7","Online":false},)"
             R"("b":{"TailscaleIPs":["100.64.0.7"],"Online":false},"c":{"TailscaleIPs":["100.64.0.7"],"Online":true}})"),
         false},
    };
    // An answer that does not parse is no answer: the fan-out then sends without the check.
    for (const auto& c : cases) {
        // A failed parse counts as reachable without calling the check. The case with trailing
        // text depends on this: its JSON part alone would say offline.
        auto status = json_parse_bounded(c.output);
        EXPECT_EQ(!status || tailscale_reachable(*status, ip), c.reachable) << c.output;
    }
}

// Stands in for the gateway's phone list. The lock is there because phone_notify works on a thread
// of its own while the test holds the same book; phones() hands out a copy, so a later drop does
// not change a list already being walked.
class MemoryBook : public PushPhoneBook {
public:
    std::vector<Phone> phones() const override {
        std::lock_guard guard(lock);
        return list;
    }
    bool gateway_running() const override { return running; }
    void drop_push(std::string_view id) override {
        std::lock_guard guard(lock);
        // Recorded before the search, so an id that matches no phone shows up too and a repeated
        // drop would appear twice.
        dropped.emplace_back(id);
        for (auto& phone : list)
            if (phone.id == id)
                phone.push.reset();
    }

    mutable std::mutex lock;
    std::vector<Phone> list;
    bool running = true;
    std::vector<std::string> dropped;
};

Phone paired(const std::string& name, std::optional<PushSub> push, PhoneNotify notify,
             std::optional<std::string> tail_ip = std::nullopt) {
    Phone phone;
    // Tests address phones by this form: "gone" becomes "id-gone" in push_test calls and in the
    // dropped list.
    phone.id = "id-" + name;
    phone.name = name;
    phone.push = std::move(push);
    phone.notify = notify;
    phone.tail_ip = std::move(tail_ip);
    return phone;
}

class NotifyPhones : public PushSandbox {
protected:
    // A subscribed phone whose browser this test holds; its address ends in `name`.
    Phone phone(const std::string& name, PhoneNotify notify = {true, true, true},
                std::optional<std::string> tail_ip = std::nullopt) {
        BrowserKey browser = browser_key();
        // Kept by name for received(). A second phone of the same name replaces the key, and
        // messages encrypted for the first can then no longer be opened.
        browsers[name] = browser;
        PushSub sub{"https://fcm.googleapis.com/fcm/send/" + name, base64url_encode(browser.point),
                    base64url_encode(auth)};
        return paired(name, sub, notify, std::move(tail_ip));
    }
    // The payload the push service got in call `index`, opened as the phone `name` opens it.
    std::string received(size_t index, const std::string& name) {
        // A message that does not open becomes a fixed text, so the comparison fails with a
        // readable difference and the test does not stop on an error value.
        return open_push_message(curl_call(index).body, browsers[name], auth).value_or("(unreadable)");
    }
    // Sixteen bytes, the length Web Push sets for the authentication secret. All phones here share
    // it; their key pairs differ.
    std::string auth = "0123456789abcdef";
    std::map<std::string, BrowserKey> browsers;
    std::shared_ptr<MemoryBook> book = std::make_shared<MemoryBook>();
    std::shared_ptr<PushKeyCell> key = std::make_shared<PushKeyCell>(temp / "data");
    PhoneNotice needs{"needs", "t1", "Fix the nav", "app / web", "Allow npm test?\nnow"};
};

TEST_F(NotifyPhones, TheCommandReturnsAtOnceAndItsThreadSends) {
    // The first flag decides on "needs" notices: pixel has it on, quiet has it off. The third
    // phone wants everything but has no subscription, so one call is expected from three phones.
    book->list = {phone("pixel", {true, false, true}), phone("quiet", {false, true, true})};
    book->list.push_back(paired("none", std::nullopt, {true, true, true}));
    ASSERT_TRUE(phone_notify(book, key, needs));
    // The curl records and the log are complete only once the sending thread is idle; reading them
    // earlier would be a race.
    ASSERT_TRUE(phone_notify_wait_idle(10s));
    ASSERT_EQ(curl_calls(), 1u);
    EXPECT_EQ(curl_call(0).argv.back(), "https://fcm.googleapis.com/fcm/send/pixel");
    EXPECT_EQ(received(0, "pixel"),
              R"({"t":"Fix the nav needs you","b":"Allow npm test?now\napp / web","s":"t1","k":"needs"})");
    EXPECT_TRUE(logged("INFO  phone: a notification (needs) went to \"pixel\" (201)"));
}

TEST_F(NotifyPhones, NothingHappensWithoutAPhoneOrAGateway) {
    book->list = {phone("pixel", {false, true, true})};
    // A true result means the command was accepted, not that something was sent: both calls in
    // this test succeed and neither leads to a curl call.
    ASSERT_TRUE(phone_notify(book, key, needs)); // the phone does not want this kind
    book->list = {phone("pixel")};
    book->running = false;
    ASSERT_TRUE(phone_notify(book, key, needs));
    ASSERT_TRUE(phone_notify_wait_idle(10s));
    EXPECT_EQ(curl_calls(), 0u);
    EXPECT_TRUE(log_lines().empty());
    // The cell loads its key at the first request, so a missing file shows that both calls ended
    // before asking for it.
    EXPECT_FALSE(fs::exists(temp / "data" / "push-key.json")) << "the key is not even made";
}

TEST_F(NotifyPhones, EachOutcomeIsLoggedAndAGoneSubscriptionDropped) {
    // p1 is the offline peer of "away" and p2 the online peer of "near". The warning goes to the
    // error stream, where it must not spoil the JSON read from standard output.
    install_tailscale(R"({"BackendState":"Running","Peer":{)"
                      R"("p1":{"TailscaleIPs":["100.64.0.9"],"Online":false},)"
                      R"("p2":{"TailscaleIPs":["100.64.0.8"],"Online":true}}})",
                      "Warning: client version \"1.58\" != tailscaled server version \"1.60\"");
    set_status("410", "gone");
    set_status("500", "broken");
    // Three zeros stand for no HTTP answer at all; the log shows them as the number 0.
    set_status("000", "silent");
    Phone bad = phone("bad");
    // The "=" in the middle makes this invalid base64url, so encryption fails before curl is
    // started.
    bad.push->p256dh = "not=base64";
    // One phone for each outcome. plain has its third flag off, which leaves the question out of
    // its message: the body is "app / web" alone.
    book->list = {phone("plain", {true, true, false}),
                  phone("gone"),
                  phone("broken"),
                  phone("silent"),
                  phone("away", {true, true, true}, "100.64.0.9"),
                  phone("near", {true, true, true}, "100.64.0.8"),
                  bad};
    std::vector<Phone> kept = book->list; // the fan-out's copy, taken when the command ran
    phone_notify_send(kept, needs, *book, *key);

    // Seven phones, five calls: away is held back by the Tailscale check and bad fails before
    // sending. The calls follow the list, so near is the fifth and has index 4.
    ASSERT_EQ(curl_calls(), 5u);
    EXPECT_EQ(received(0, "plain"), R"({"t":"Fix the nav needs you","b":"app / web","s":"t1","k":"needs"})");
    EXPECT_EQ(curl_call(4).argv.back(), "https://fcm.googleapis.com/fcm/send/near");
    EXPECT_EQ(tailscale_runs(), 1u) << "one look for the whole fan-out";
    EXPECT_EQ(book->dropped, std::vector<std::string>{"id-gone"});
    // The book's own entry lost its subscription, while the copy being walked was left alone.
    EXPECT_FALSE(book->list[1].push);
    for (const char* line : {
             "INFO  phone: a notification (needs) went to \"plain\" (201)",
             "INFO  phone: \"gone\" no longer takes notifications (410); switched off",
             "WARN  phone: a notification to \"broken\" was refused (500)",
             "WARN  phone: a notification to \"silent\" was refused (0)",
             "INFO  phone: no notification (needs) for \"away\": it is not on Tailscale now",
             "INFO  phone: a notification (needs) went to \"near\" (201)",
             "WARN  phone: a notification to \"bad\" was not sent: the phone's key",
         })
        EXPECT_TRUE(logged(line)) << line;
}

TEST_F(NotifyPhones, PhonesOnTailscaleAreServedWhenItCannotTell) {
    std::vector<Phone> kept = {phone("away", {true, true, true}, "100.64.0.9")};
    // The two sends cover two ways of not knowing: first no program to run, then output that is no
    // JSON. Both messages go out, and one run is counted because the first send found nothing to
    // start.
    phone_notify_send(kept, needs, *book, *key); // no tailscale program
    install_tailscale("tailscale is not running");
    phone_notify_send(kept, needs, *book, *key);
    EXPECT_EQ(curl_calls(), 2u);
    EXPECT_EQ(tailscale_runs(), 1u);
}

TEST_F(NotifyPhones, WithoutItsKeyNothingIsSent) {
    write_text(temp / "blocked", "x");
    // A regular file stands where the data folder's parent should be, so the cell's load fails and
    // the send ends with one warning and no curl call.
    PushKeyCell blocked(temp / "blocked" / "data");
    phone_notify_send({phone("pixel")}, needs, *book, blocked);
    EXPECT_EQ(curl_calls(), 0u);
    EXPECT_EQ(log_lines().size(), 1u);
    EXPECT_TRUE(logged("WARN  phone: notifications cannot be sent: this install's key could not be read"));
}

TEST_F(NotifyPhones, ThePushTestAnswersHowTheServiceTookIt) {
    set_status("410", "gone");
    set_status("500", "broken");
    set_status("000", "silent");
    Phone bad = phone("bad");
    // A well-formed address on a host that is no push service: it is refused before sending, with
    // a reason that appears in both the answer and the log.
    bad.push->endpoint = "https://example.com/bad";
    // pixel has every kind of notice switched off and still gets the test message: the push test
    // does not look at these choices.
    book->list = {
        phone("pixel", {false, false, false}),          phone("gone"), phone("broken"), phone("silent"), bad,
        paired("off", std::nullopt, {true, true, true})};
    struct Case {
        std::string id;
        Result<Json> answer;
        std::string line;
    };
    // The order matters. The first id-gone gets the 410 and loses its subscription, so the last
    // case, with the same id, finds notifications switched off. An empty log line means that the
    // log is not checked for that case.
    const std::vector<Case> cases = {
        {"id-pixel",
         Json{{"text",
               "Sent. It should arrive within a few seconds. If it does not, look at this phone's settings: "
               "notifications for the browser, and battery saving for it."}},
         "INFO  phone: a test notification went to \"pixel\" (201)"},
        {"id-gone", fail("The browser has taken its permission back. Switch notifications on again."),
         "INFO  phone: \"gone\" no longer takes notifications (410); switched off"},
        {"id-broken", fail("The browser's notification service refused it (500)."),
         "WARN  phone: a test notification to \"broken\" was refused (500)"},
        {"id-silent", fail("The browser's notification service refused it (0)."),
         "WARN  phone: a test notification to \"silent\" was refused (0)"},
        {"id-bad", fail("That is not the address of a browser's push service."),
         "WARN  phone: a test notification to \"bad\" was not sent: That is not the address of a browser's "
         "push "
         "service."},
        {"id-off", fail("Notifications are not switched on for this phone."), ""},
        {"id-unknown", fail("This phone is not paired any more."), ""},
        {"id-gone", fail("Notifications are not switched on for this phone."), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(push_test(*book, *key, c.id, "Tallowbrook"), c.answer) << c.id;
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line)) << c.line;
        }
    }
    // The title starts with the name passed to push_test, and "s" is empty because a test message
    // belongs to no session.
    EXPECT_EQ(
        received(0, "pixel"),
        R"({"t":"Tallowbrook can reach this phone","b":"This is the test you asked for.","s":"","k":"test"})");
    // One entry although id-gone was asked twice: the second request stopped before any call to
    // the service.
    EXPECT_EQ(book->dropped, std::vector<std::string>{"id-gone"});
}

// Runs the fan-out against the real gateway store, to show that a dropped subscription also leaves
// phones.json and is not just forgotten in memory.
TEST_F(NotifyPhones, TheGatewaysStoreServesAndLosesAGoneSubscription) {
    auto runtime = std::make_shared<Runtime>(1, 1);
    auto gateway = std::make_shared<PhoneGateway>(runtime, temp / "data");
    Phone gone = phone("gone");
    gone.id = "0123456789ab";
    Phone other = phone("other");
    other.id = "ba9876543210";
    gateway->shared->store.edit([&](PhoneStore& store) {
        // A free port, so that the later start does not collide with another listener on this
        // machine.
        store.port = free_loopback_port();
        store.phones = {gone, other};
    });
    // Hides the fixture's book of the same name: from here on, sends and drops go through the
    // gateway's store.
    std::shared_ptr<PushPhoneBook> book = gateway_phone_book(gateway);
    set_status("410", "gone");

    // Both phones are stored and want this notice, so the stopped gateway is what keeps the call
    // count at zero.
    ASSERT_TRUE(phone_notify(book, key, needs));
    ASSERT_TRUE(phone_notify_wait_idle(10s));
    EXPECT_EQ(curl_calls(), 0u) << "the gateway does not run";

    ASSERT_TRUE(gateway->start(std::make_shared<QuietPhoneHost>()));
    EXPECT_TRUE(book->gateway_running());
    // Called directly on this thread, so there is nothing to wait for before the checks. gone
    // answers 410 and other succeeds, which makes two calls.
    phone_notify_send(book->phones(), needs, *book, *key);
    EXPECT_EQ(curl_calls(), 2u);
    auto file = json_parse(read_text(temp / "data" / "phones.json"));
    ASSERT_TRUE(file);
    // The phone itself stays paired, still first in the file; only its push member is gone.
    EXPECT_FALSE((*file)["phones"][0].contains("push"));
    EXPECT_TRUE((*file)["phones"][1].contains("push"));
    EXPECT_TRUE(logged("INFO  phone: \"gone\" no longer takes notifications (410); switched off"));
    // The gateway was built on the runtime, so it stops first.
    gateway->stop();
    runtime->stop();
}

} // namespace
