// The phone socket on the real gateway at 127.0.0.1: its first messages, the commands the gateway
// answers, live consoles, the relay to a host that never answers, the byes, a stalled reader and
// frames a browser would never send.
#include "core/applog.hpp"
#include "core/runtime.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/mirror/mirror.hpp"
#include "phone/panel/panel_edits.hpp"
#include "phone/shared/host.hpp"
#include "recording_host.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"
#include "support/ws_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls every 10 ms, so the test may run many times and should change nothing. The last call after
// the deadline catches a condition that came true during the final sleep. Tests that need the
// host's lock take it inside, which leaves it free between tries.
template <typename Test>
bool eventually(Test test, std::chrono::milliseconds wait = 5s) {
    for (auto until = Clock::now() + wait; Clock::now() < until; std::this_thread::sleep_for(10ms))
        if (test())
            return true;
    return test();
}

// Runs a real gateway on a free loopback port, with a recording host in the desktop's place. Tests
// speak to it through WsClient and then compare the replies with what the host, the store and the
// log have kept.
class PhoneSocket : public ::testing::Test {
protected:
    PhoneSocket() {
        // The log opens first so that lines written during the start are caught, and the port is
        // stored before start, since connect() later reads the port from the running gateway.
        EXPECT_TRUE(applog_open(temp / "tallowbrook.log"));
        gateway->shared->store.edit([](PhoneStore& store) { store.port = free_loopback_port(); });
        EXPECT_TRUE(gateway->start(host));
    }
    ~PhoneSocket() override {
        // The gateway stops before the runtime it was built on, and the log closes last so that
        // both can still write to it. One test has already stopped the gateway by then, so stop
        // has to bear a second call.
        gateway->stop();
        runtime->stop();
        applog_close_for_test();
    }

    // Pairs a phone at that level; its cookie.
    std::string pair(const std::string& name, PhoneLevel level) {
        // The code is set anew for each phone, with a time 60000 ahead of the gateway's own clock.
        // The level is set after pairing, and the id is kept because the cookie is all the caller
        // gets back.
        gateway->shared->store.pair_set({"12345678", gateway->shared->now() + 60000});
        auto paired = gateway->shared->store.pair("12345678", name, gateway->shared->now());
        EXPECT_TRUE(paired);
        EXPECT_TRUE(gateway->shared->store.set_level(paired->phone.id, level));
        ids[paired->cookie] = paired->phone.id;
        return paired->cookie;
    }

    // A socket of that phone, read past its first two messages.
    std::unique_ptr<WsClient> connect(const std::string& cookie, int receive_buffer = 0) {
        // Host and Origin must name the same address for the upgrade, so both are built from the
        // port in use. The greeting is left unread here; ready() is what reads past it.
        std::string origin = "localhost:" + std::to_string(*gateway->port());
        auto socket = std::make_unique<WsClient>(*gateway->port(),
                                                 "Host: " + origin + "\r\nOrigin: http://" + origin +
                                                     "\r\nCookie: tbp=" + cookie + "\r\n",
                                                 receive_buffer);
        EXPECT_EQ(socket->status(), 101);
        return socket;
    }
    // Reads the hello and then the session list, in that order, so that the next message a test
    // reads belongs to the test itself. The list is expected to be empty.
    std::unique_ptr<WsClient> ready(const std::string& cookie) {
        auto socket = connect(cookie);
        EXPECT_NE(socket->next_text().find("\"ev\":\"hello\""), std::string::npos);
        EXPECT_EQ(socket->next_text(), R"({"ev":"sessions","list":[]})");
        return socket;
    }

    std::string log() { return read_text(temp / "tallowbrook.log"); }

    // Members are destroyed in reverse order, so the folder declared first outlives the gateway,
    // which keeps its data in it, and the runtime outlives the gateway too.
    TempDir temp;
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(2, 2);
    std::shared_ptr<PhoneGateway> gateway = std::make_shared<PhoneGateway>(runtime, temp / "data");
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::map<std::string, std::string> ids; // cookie to phone id
};

TEST_F(PhoneSocket, GreetsThenAnswersEveryCommandWithItsOwnId) {
    auto socket = connect(pair("Pixel", PhoneLevel::Reply));
    EXPECT_EQ(socket->next_text(), R"({"ev":"hello","pc":"testbox","phone":{"name":"Pixel","level":"reply",)"
                                   R"("notify":{"needs":true,"done":false,"text":false},"notified":false}})");
    EXPECT_EQ(socket->next_text(), R"({"ev":"sessions","list":[]})");
    // Each id comes back with the type it was sent with: 7, "a" and 7.5. A frame that is no JSON
    // object has no id to return and gets null. A session of 5 is no string, so it passes the name
    // rule and the chat is simply empty. In notify, "yes" is no boolean, so text stays false while
    // done changes.
    struct Case {
        std::string sent;
        std::string reply;
    } cases[] = {
        {"not json", R"({"id":null,"ok":false,"error":"That cannot be done from a phone."})"},
        {R"([1,2])", R"({"id":null,"ok":false,"error":"That cannot be done from a phone."})"},
        {R"({"id":7,"cmd":"chat","args":{"session":"a b"}})",
         R"({"id":7,"ok":false,"error":"That is not a name the computer knows."})"},
        {R"({"id":"a","cmd":"Chat"})",
         R"({"id":"a","ok":false,"error":"That cannot be done from a phone."})"},
        {R"({"id":7.5,"cmd":"sessions"})", R"({"id":7.5,"ok":true,"result":[]})"},
        {R"({"id":1,"cmd":"chat","args":{"session":5}})",
         R"({"id":1,"ok":true,"result":{"msgs":[],"more":false}})"},
        {R"({"id":2,"cmd":"open","args":{"session":"nope"}})",
         R"({"id":2,"ok":false,"error":"This session is not running on the computer."})"},
        {R"({"id":3,"cmd":"fit","args":{"session":"x"}})",
         R"({"id":3,"ok":false,"error":"This phone is not allowed to do that. The level is chosen on the computer, in the Phone panel."})"},
        {R"({"id":4,"cmd":"notify","args":{"done":true,"text":"yes"}})",
         R"({"id":4,"ok":true,"result":{"needs":true,"done":true,"text":false}})"},
        {R"({"id":5,"cmd":"push_key"})", R"({"id":5,"ok":true,"result":{"key":"KEY"}})"},
    };
    for (const auto& c : cases) {
        // One command at a time: the reply is read before the next is sent, so a surplus message
        // would show up as a mismatch in the following row.
        socket->send_text(c.sent);
        EXPECT_EQ(socket->next_text(), c.reply) << c.sent;
    }
    // The choice must reach the store and not just the reply. With one phone paired, the first
    // entry of ids is that phone.
    EXPECT_TRUE(gateway->shared->store.find(ids.begin()->second)->notify.done);
    EXPECT_NE(log().find("phone: \"Pixel\" connected (Reply)"), std::string::npos);
}

TEST_F(PhoneSocket, OpensALiveConsoleAndTypesIntoIt) {
    auto socket = ready(pair("Pixel", PhoneLevel::Reply));
    ConsoleMirror& mirror = *gateway->shared->mirror;
    // Size events reach a socket that has not opened any console, and for both consoles. They are
    // read off here so that the answer to open comes next.
    mirror_set_size(mirror, "tab-T-0123456789", 100, 30, true);
    EXPECT_EQ(socket->next_text(), R"({"ev":"size","id":"tab-T-0123456789","cols":100,"rows":30})");
    mirror_set_size(mirror, "other", 80, 24, true);
    EXPECT_EQ(socket->next_text(), R"({"ev":"size","id":"other","cols":80,"rows":24})");
    // Written before the console is opened, so it must not arrive as live output. It comes back as
    // scrollback of 9 bytes: 4 for the escape sequence and 5 for "hello".
    mirror_append(mirror, "tab-T-0123456789", "\x1b[1mhello");

    socket->send_text(R"({"id":1,"cmd":"open","args":{"session":"tab-T-0123456789"}})");
    EXPECT_EQ(socket->next_text(),
              R"({"id":1,"ok":true,"result":{"cols":100,"rows":30,"cut":false,"bytes":9}})");
    // The order is fixed: the JSON answer, one binary frame with the scrollback, then "replayed",
    // and live output only after that. A client can thus tell old bytes from new ones.
    auto scrollback = socket->next();
    ASSERT_TRUE(scrollback);
    EXPECT_EQ(scrollback->opcode, 2);
    EXPECT_EQ(scrollback->payload, "\x1b[1mhello");
    EXPECT_EQ(socket->next_text(), R"({"ev":"replayed"})");
    // The other console is written first on purpose: if its output leaked to this socket, it would
    // arrive ahead of " world" and fail the comparison.
    mirror_append(mirror, "other", "not for this socket");
    mirror_append(mirror, "tab-T-0123456789", " world");
    auto live = socket->next();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->payload, " world");

    // Taken before the message is sent, so the time measured to the Enter can only be longer than
    // the real gap. The text and its Enter are two separate writes, and the second must come at
    // least 140 ms after this point.
    auto said = Clock::now();
    socket->send_text(R"({"id":2,"cmd":"say","args":{"session":"tab-T-0123456789","text":"a\r\nb"}})");
    EXPECT_EQ(socket->next_text(), R"({"id":2,"ok":true,"result":{}})");
    // The reply does not wait for the delayed Enter, so the queue has to run empty before the
    // writes are counted.
    ASSERT_TRUE(gateway->shared->delayed_enters.wait_idle(5s));
    {
        std::lock_guard guard(host->lock);
        ASSERT_EQ(host->writes.size(), 2u);
        EXPECT_EQ(host->writes[0].bytes, "\x1b[200~a\rb\x1b[201~");
        EXPECT_EQ(host->writes[1].bytes, "\r");
        EXPECT_GE(host->writes[1].at - said, 140ms);
        // The report to the desktop names the session but not the text. The log line below
        // likewise gives just a length, 4 for "a", CR, LF and "b", and the first 8 characters of
        // the session.
        EXPECT_EQ(json_dump(host->did.at(0)),
                  R"({"phone":"Pixel","what":"message","detail":{"session":"tab-T-0123456789"}})");
    }
    EXPECT_NE(log().find("phone: \"Pixel\" sent a message of 4 character(s) to tab-T-01"), std::string::npos);
    socket->send_text(
        R"({"id":3,"cmd":"say","args":{"session":"tab-T-0123456789","text":"q","enter":false}})");
    EXPECT_EQ(socket->next_text(), R"({"id":3,"ok":true,"result":{}})");
    socket->send_text(R"({"id":4,"cmd":"key","args":{"session":"tab-T-0123456789","key":"Up"}})");
    EXPECT_EQ(socket->next_text(), R"({"id":4,"ok":false,"error":"That key cannot be sent from a phone."})");
    // Waiting for the queue again makes the count final: paste, Enter and the paste of "q" are 3
    // writes. Neither an Enter for "q" nor the refused key has added one.
    ASSERT_TRUE(gateway->shared->delayed_enters.wait_idle(5s));
    std::lock_guard guard(host->lock);
    EXPECT_EQ(host->writes.size(), 3u) << "no Enter after enter false";

    mirror_remove_tab(mirror, "gone");
}

TEST_F(PhoneSocket, LevelsGuardTypingAndTheShellEscape) {
    auto view = ready(pair("Viewer", PhoneLevel::View));
    auto reply = ready(pair("Replier", PhoneLevel::Reply));
    auto full = ready(pair("Fuller", PhoneLevel::Full));
    // The console must exist before anything can be said to it, and its size event is read from
    // all three sockets so that it does not stand in for a reply.
    mirror_set_size(*gateway->shared->mirror, "T", 80, 24, true);
    for (auto* socket : {view.get(), reply.get(), full.get()})
        EXPECT_EQ(socket->next_text(), R"({"ev":"size","id":"T","cols":80,"rows":24})");
    const std::string bang =
        R"("error":"A message that starts with ! is run as a command by the console's shell. That takes the Full level.")";
    view->send_text(R"({"id":1,"cmd":"say","args":{"session":"T","text":"hi"}})");
    EXPECT_NE(view->next_text().find("This phone is not allowed to do that."), std::string::npos);
    EXPECT_NE(log().find("phone: \"Viewer\" (View) asked for say, which takes Reply"), std::string::npos);
    for (std::string text : {"  !ls", "\\u0000!ls", "\\r\\n\\t!ls"}) {
        reply->send_text(R"({"id":2,"cmd":"say","args":{"session":"T","text":")" + text + "\"}}");
        EXPECT_EQ(reply->next_text(), R"({"id":2,"ok":false,)" + bang + "}") << text;
    }
    reply->send_text(R"({"id":3,"cmd":"say","args":{"session":"T","text":" \t "}})");
    EXPECT_EQ(reply->next_text(), R"({"id":3,"ok":false,"error":"There is nothing to send."})");
    {
        // The refusals must come before any write: up to here neither a low level, a leading "!"
        // nor blank text has put a byte into the console.
        std::lock_guard guard(host->lock);
        EXPECT_TRUE(host->writes.empty());
    }
    // With enter false there is a single write and no delayed Enter, so the host can be checked
    // right after the reply.
    full->send_text(R"({"id":4,"cmd":"say","args":{"session":"T","text":"!ls","enter":false}})");
    EXPECT_EQ(full->next_text(), R"({"id":4,"ok":true,"result":{}})");
    std::lock_guard guard(host->lock);
    ASSERT_EQ(host->writes.size(), 1u);
    EXPECT_EQ(host->writes[0].bytes, "\x1b[200~!ls\x1b[201~");
}

TEST_F(PhoneSocket, FitLookAndPushOnTellTheDesktop) {
    auto socket = ready(pair("Pixel", PhoneLevel::Full));
    mirror_set_size(*gateway->shared->mirror, "T", 80, 24, true);
    mirror_set_size(*gateway->shared->mirror, "U", 80, 24, true);
    socket->next_text();
    socket->next_text();
    // Sizes are clamped: 10 columns become 20 and 500 become 300, while missing rows and -3 both
    // become 8. A socket holds one fit at a time, so fitting U first releases T, seen as "T none".
    struct Case {
        std::string args;
        std::string fits;
    } fits[] = {{R"({"session":"T","cols":10})", "T 20x8"},
                {R"({"session":"T","cols":500,"rows":-3})", "T 300x8"},
                {R"({"session":"U","cols":90,"rows":40})", "T none,U 90x40"}};
    for (const auto& c : fits) {
        {
            // Cleared for each row so that the comparison covers what this one command caused.
            std::lock_guard guard(host->lock);
            host->fits.clear();
        }
        socket->send_text(R"({"id":1,"cmd":"fit","args":)" + c.args + "}");
        EXPECT_EQ(socket->next_text(), R"({"id":1,"ok":true,"result":{}})");
        std::lock_guard guard(host->lock);
        std::string seen;
        for (const auto& fit : host->fits)
            seen += (seen.empty() ? "" : ",") + fit;
        EXPECT_EQ(seen, c.fits) << c.args;
    }

    // Looking at the same session twice tells the desktop once, and an empty session, which ends
    // the look, counts as a second change.
    int before = host->changed;
    for (int i = 0; i < 2; ++i) {
        socket->send_text(R"({"id":2,"cmd":"look","args":{"session":"s1"}})");
        EXPECT_EQ(socket->next_text(), R"({"id":2,"ok":true,"result":{}})");
    }
    EXPECT_EQ(host->changed - before, 1);
    socket->send_text(R"({"id":2,"cmd":"look","args":{"session":""}})");
    EXPECT_EQ(socket->next_text(), R"({"id":2,"ok":true,"result":{}})");
    EXPECT_EQ(host->changed - before, 2);

    const std::string refused =
        R"({"id":3,"ok":false,"error":"That is not a browser's notification address."})";
    const std::string good = "https://fcm.googleapis.com/fcm/send/abc";
    // Each row breaks one condition: an auth of 101 characters, an empty p256dh, and an endpoint
    // whose host is no known push service.
    for (std::string args :
         {R"({"endpoint":")" + good + R"(","p256dh":"k","auth":")" + std::string(101, 'a') + "\"}",
          R"({"endpoint":")" + good + R"(","p256dh":"","auth":"a"})",
          std::string(R"({"endpoint":"https://evil.example/x","p256dh":"k","auth":"a"})")}) {
        socket->send_text(R"({"id":3,"cmd":"push_on","args":)" + args + "}");
        EXPECT_EQ(socket->next_text(), refused) << args;
    }
    // Spaces around the endpoint are accepted and trimmed, so the stored address equals the plain
    // one.
    socket->send_text(R"({"id":3,"cmd":"push_on","args":{"endpoint":" )" + good +
                      R"( ","p256dh":"k","auth":"a"}})");
    EXPECT_EQ(socket->next_text(), R"({"id":3,"ok":true,"result":{}})");
    EXPECT_EQ(gateway->shared->store.find(ids.begin()->second)->push->endpoint, good);

    {
        // Earlier fits are cleared so that the list shows just what closing the socket causes.
        // That is "U none" alone, since T was released when the fit moved to U.
        std::lock_guard guard(host->lock);
        host->fits.clear();
    }
    socket.reset();
    EXPECT_TRUE(eventually([&] {
        std::lock_guard guard(host->lock);
        return host->fits == std::vector<std::string>{"U none"};
    }));
    EXPECT_TRUE(eventually([&] { return gateway->shared->connected_ids().empty(); }));
}

TEST_F(PhoneSocket, ByesEndOnlyTheSocketsTheyName) {
    std::string pixel = pair("Pixel", PhoneLevel::Reply);
    std::string other = pair("Other", PhoneLevel::Reply);
    auto first = ready(pixel);
    auto second = ready(pixel);
    auto bystander = ready(other);
    // A changed level ends both sockets of the phone, as each was opened under the old one. The
    // bystander belongs to another phone and must still get its answer afterwards.
    ASSERT_TRUE(phone_level(*gateway, ids[pixel], PhoneLevel::Full, "testbox"));
    for (auto* socket : {first.get(), second.get()}) {
        EXPECT_EQ(socket->next_text(), R"({"ev":"bye","why":"level"})");
        EXPECT_TRUE(socket->ends_within(3s));
    }
    bystander->send_text(R"({"id":1,"cmd":"sessions"})");
    EXPECT_EQ(bystander->next_text(), R"({"id":1,"ok":true,"result":[]})");
    EXPECT_TRUE(
        eventually([&] { return log().find("\"Pixel\" disconnected (level)") != std::string::npos; }));

    // A command read after the gateway stopped, before its bye: no answer at all.
    auto late = ready(pixel);
    // Raising the count by hand makes the gateway look stopped to this socket while it still runs,
    // which holds open the moment between a stop and its bye. An empty text is what next_text
    // gives when no message came.
    gateway->shared->stop_count++;
    late->send_text(R"({"id":2,"cmd":"sessions"})");
    EXPECT_EQ(late->next_text(3s), "");
    EXPECT_TRUE(eventually([&] { return log().find("\"Pixel\" disconnected (off)") != std::string::npos; }));
    // Put back before the next steps, which need a running gateway to send "removed" and to let
    // the phone connect once more.
    gateway->shared->stop_count--;

    phone_remove(*gateway, ids[other], "testbox");
    EXPECT_EQ(bystander->next_text(), R"({"ev":"bye","why":"removed"})");
    // The cookie outlives the change of level: the same phone connects again, and this socket sees
    // a real stop with its bye.
    auto last = ready(pixel);
    gateway->stop();
    EXPECT_EQ(last->next_text(), R"({"ev":"bye","why":"off"})");
    EXPECT_TRUE(last->ends_within(3s));
}

TEST_F(PhoneSocket, AStalledReaderFallsBehindAloneAndStillAnswers) {
    std::string cookie = pair("Pixel", PhoneLevel::Reply);
    // Uses connect() with a 4096-byte receive buffer and reads nothing yet, so the connection soon
    // backs up and messages pile up on the gateway's side.
    auto stalled = connect(cookie, 4096);
    auto reader = ready(cookie);
    // 3000 messages of 8000 filler characters make about 24 MB for each socket, far more than the
    // small receive buffer takes in.
    constexpr int count = 3000;
    const std::string filler(8000, 'x');
    std::atomic<int> received{0};
    // Reads while the broadcast runs, or this socket would fall behind too. An empty text ends the
    // loop, so lost messages show as a wrong count and not as a test that hangs.
    std::thread reading([&] {
        while (received < count) {
            std::string text = reader->next_text(20s);
            if (text.empty())
                return;
            if (text.find("\"n\":") != std::string::npos)
                received++;
        }
    });
    for (int n = 0; n < count; ++n)
        gateway->shared->broadcast_value({{"ev", "x"}, {"n", n}, {"pad", filler}});
    reading.join();
    EXPECT_EQ(received, count);

    bool behind = false;
    // The stalled socket first delivers what was queued before it fell behind. The limit of count
    // + 10 leaves room for the two greeting messages and "behind" itself, and keeps the loop
    // finite.
    for (int frames = 0; frames < count + 10 && !behind; ++frames) {
        std::string text = stalled->next_text(10s);
        ASSERT_FALSE(text.empty());
        behind = text == R"({"ev":"behind"})";
    }
    EXPECT_TRUE(behind);
    stalled->send_text(R"({"id":9,"cmd":"sessions"})");
    std::string answer;
    // Other messages may still arrive ahead of the answer, so they are skipped until the one with
    // id 9 comes.
    while (answer.empty() || answer.find("\"id\":9") == std::string::npos)
        ASSERT_FALSE((answer = stalled->next_text(10s)).empty());
    EXPECT_EQ(answer, R"({"id":9,"ok":true,"result":[]})");
}

TEST_F(PhoneSocket, RelaysAtMostEightAndReportsWhatItWasAnswered) {
    std::string cookie = pair("Pixel", PhoneLevel::Full);
    auto socket = ready(cookie);
    auto neighbour = ready(cookie);
    // The host keeps the requests unanswered, so 7 docs and one push_test fill the 8 places and
    // the ninth command is refused at once. The sessions command after it needs no place, because
    // the gateway answers it itself.
    for (int i = 0; i < 7; ++i)
        socket->send_text(R"({"id":)" + std::to_string(i) + R"(,"cmd":"docs"})");
    socket->send_text(R"({"id":7,"cmd":"push_test","args":{"phone":"someone-else"}})");
    socket->send_text(R"({"id":8,"cmd":"repos"})");
    EXPECT_EQ(
        socket->next_text(),
        R"({"id":8,"ok":false,"error":"The computer is still busy with what this phone asked. Try again in a moment."})");
    socket->send_text(R"({"id":9,"cmd":"sessions"})");
    EXPECT_EQ(socket->next_text(), R"({"id":9,"ok":true,"result":[]})");
    // The limit counts per socket: this one has the same cookie, yet its commit is relayed. The
    // host therefore holds 8 + 1 = 9 requests, and the refused repos is not among them.
    neighbour->send_text(R"({"id":1,"cmd":"commit","args":{"repo":"/r","push":true}})");
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(host->lock);
        return host->requests.size() == 9;
    }));
    PhoneAnswer commit;
    {
        std::lock_guard guard(host->lock);
        // The phone named in the message is replaced by the id of the phone that asked, so
        // "someone-else" does not reach the host.
        EXPECT_EQ(json_dump(host->requests[7].second), R"({"phone":")" + ids[cookie] + "\"}");
        EXPECT_EQ(host->requests[8].first, "commit");
        // Copied under the lock but called after its release, because answering leads to a report
        // that this same host records.
        commit = host->answers[8];
    }
    neighbour.reset(); // the answer still reports, though its socket is gone
    commit(Json{{"done", true}});
    std::lock_guard guard(host->lock);
    ASSERT_EQ(host->did.size(), 1u);
    EXPECT_EQ(json_dump(host->did[0]), R"({"phone":"Pixel","what":"commit","detail":)"
                                       R"({"session":"","repo":"/r","action":"","push":true,"job":""}})");
}

TEST_F(PhoneSocket, AnAnsweredRequestFreesItsPlace) {
    auto socket = ready(pair("Pixel", PhoneLevel::Full));
    // Sent without args, and still relayed. The host's failure comes back as the error text under
    // the id that was sent.
    socket->send_text(R"({"id":"d","cmd":"stage"})");
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(host->lock);
        return host->answers.size() == 1;
    }));
    PhoneAnswer answer;
    {
        std::lock_guard guard(host->lock);
        answer = host->answers[0];
    }
    answer(fail("git said no."));
    EXPECT_EQ(socket->next_text(), R"({"id":"d","ok":false,"error":"git said no."})");
    std::lock_guard guard(host->lock);
    // Nothing is reported for stage.
    EXPECT_TRUE(host->did.empty());
}

// Each bad frame ends its own socket and no other.
TEST_F(PhoneSocket, FramesABrowserWouldNotSendEndOnlyTheirSocket) {
    std::string cookie = pair("Pixel", PhoneLevel::Reply);
    auto witness = ready(cookie);
    const size_t limit = 9 * 1024 * 1024;
    // Exactly 9 MiB is allowed and one byte more is not, also when the bytes are split: 4718592 +
    // 4718593 is 9437185, though each frame alone is well below the limit. A control frame may
    // carry at most 125 bytes, hence the ping of 126. A binary frame and a short ping leave the
    // socket open.
    struct Case {
        const char* what;
        std::function<void(WsClient&)> send;
        bool ends;
    } cases[] = {
        {"9 MiB exactly", [&](WsClient& s) { s.send_text(std::string(limit, ' ')); }, false},
        {"9 MiB + 1", [&](WsClient& s) { s.send_text(std::string(limit + 1, ' ')); }, true},
        {"9 MiB + 1 in two frames",
         [&](WsClient& s) {
             s.send_frame(1, std::string(limit / 2, ' '), false);
             s.send_frame(0, std::string(limit / 2 + 1, ' '));
         },
         true},
        {"invalid UTF-8", [](WsClient& s) { s.send_text("\xff\xfe"); }, true},
        {"unmasked", [](WsClient& s) { s.send_frame(1, "{}", true, false); }, true},
        {"opcode 3", [](WsClient& s) { s.send_frame(3, "x"); }, true},
        {"RSV1", [](WsClient& s) { s.send_frame(1, "{}", true, true, 4); }, true},
        {"ping of 126 bytes", [](WsClient& s) { s.send_frame(9, std::string(126, 'p')); }, true},
        {"binary and ping",
         [](WsClient& s) {
             s.send_frame(2, "bytes");
             s.send_frame(9, "p");
         },
         false},
    };
    for (const auto& c : cases) {
        auto socket = ready(cookie);
        c.send(*socket);
        if (c.ends) {
            EXPECT_TRUE(socket->ends_within(10s)) << c.what;
        } else {
            socket->send_text(R"({"id":1,"cmd":"sessions"})");
            std::string reply = socket->next_text(20s);
            // The 9 MiB of blanks are accepted as a message but are no JSON, so an answer with id
            // null comes before the one asked for.
            if (reply.find("\"id\":null") != std::string::npos)
                reply = socket->next_text(5s);
            EXPECT_EQ(reply, R"({"id":1,"ok":true,"result":[]})") << c.what;
        }
        // The witness uses the same cookie as the socket under test, so its answer shows that a
        // bad frame ends one connection and not the phone's others.
        witness->send_text(R"({"id":2,"cmd":"sessions"})");
        EXPECT_EQ(witness->next_text(), R"({"id":2,"ok":true,"result":[]})") << c.what;
    }
}

} // namespace
