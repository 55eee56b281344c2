// The phone gateway through the real program: its Host guard, greeting, pairing, cookies, the /ws
// admission, sign-out and the Phone panel commands that start it.
#include "core/json.hpp"
#include "phone/pairing/cookies.hpp"
#include "support/driver.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"
#include "support/ws_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* tailnet = "pc.tailnet.ts.net";
// Compared byte for byte, so key order counts. "testbox" comes from the COMPUTERNAME that start()
// sets, and the version is repeated in the paired greeting further down; both must change
// together.
const std::string hello_unpaired = R"({"pc":"testbox","version":"0.15.2","paired":false,"phone":null})";

// A listening socket on a free loopback port; closed at the end of scope unless released.
struct HeldPort {
    // -1 means nothing is held, which is what release() tests before closing.
    int fd = -1;
    uint16_t port = 0;
    HeldPort() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which asks the kernel to pick a free one;
        // getsockname below then tells which one it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { release(); }
    // May be called more than once: a test releases the port halfway and the destructor calls this
    // again. Resetting fd keeps the second call from closing a descriptor that has since been
    // given to something else.
    void release() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Finds the first header of that name in any letter case, or gives an empty string. The leading
// line break keeps the name from matching inside another header's value. The name goes into the
// pattern unescaped, so it must hold no regex characters.
std::string header_of(const HttpAnswer& answer, const std::string& name) {
    std::smatch found;
    if (std::regex_search(answer.head, found, std::regex("\r\n" + name + ": ([^\r]*)", std::regex::icase)))
        return found[1];
    return {};
}

// The status line and headers of a WebSocket opening handshake, read while the socket stays open.
HttpAnswer handshake(uint16_t port, const std::string& headers) {
    HttpAnswer answer;
    int fd = connect_loopback(port);
    if (fd < 0)
        return answer;
    // The caller supplies Host, Origin, Cookie and the like, each ending in its own line break;
    // the last break added here makes the blank line that ends the request head.
    std::string request = "GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
                          headers + "\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    // Limits each recv to five seconds, so a server that never answers ends the loops below with a
    // failed read instead of hanging the test.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // One read may bring part of the head, or the head and some of the body, so reading goes on
    // until the blank line is in the buffer or the connection ends or times out.
    for (ssize_t got;
         reply.find("\r\n\r\n") == std::string::npos && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(got));
    // The status digits follow the nine characters of "HTTP/1.1 ", so "HTTP/1.1 403" gives 403.
    // Without such a reply the status keeps its default and stoi is never reached.
    if (reply.rfind("HTTP/1.1 ", 0) == 0)
        answer.status = std::stoi(reply.substr(9, 3));
    size_t end = reply.find("\r\n\r\n");
    answer.head = reply.substr(0, end);
    // After a 101 the bytes that follow are WebSocket frames and not a body, so they are left
    // alone.
    if (end != std::string::npos && answer.status != 101) {
        // The refusal leaves the connection open: its body is as long as it says.
        answer.body = reply.substr(end + 4);
        // The leading "0" lets a missing Content-Length read as 0 where stoul would throw on an
        // empty string; "52" becomes "052", which is still 52 in base ten.
        size_t length = std::stoul("0" + header_of(answer, "Content-Length"));
        for (ssize_t got; answer.body.size() < length && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.body.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return answer;
}

class Gateway : public ::testing::Test {
protected:
    // The settings file is written here, before start() runs the program, so the gateway comes up
    // enabled on this port. A test that needs other settings overwrites the file before it calls
    // start().
    explicit Gateway(uint16_t chosen = free_loopback_port()) : port(chosen) {
        write_text(data / "phones.json", R"({"enabled":true,"port":)" + std::to_string(port) +
                                             R"(,"address":"https://)" + tailnet + "\"}");
    }

    std::unique_ptr<DriverProcess> start(std::vector<std::string> extra = {}) {
        // The bus address leads nowhere on purpose: the program cannot reach the machine's real
        // system bus, and the keep-awake warning becomes predictable. HOME and the data directory
        // both lie in the temporary directory, away from the user's own files.
        std::vector<std::string> env = {"HOME=" + home.path().string(),
                                        "TALLOWBROOK_DATA_DIR=" + data.string(), "COMPUTERNAME=testbox",
                                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"};
        env.insert(env.end(), extra.begin(), extra.end());
        auto driver = std::make_unique<DriverProcess>(env);
        // Waits for the program before handing it out, since the tests send requests or commands
        // straight away.
        driver->ready();
        return driver;
    }

    // Extra headers must each end in a line break, as they are joined in before Content-Length. A
    // Host among them becomes a second Host header after the generated one, which the guard test
    // relies on.
    HttpAnswer request(const std::string& method, const std::string& target, const std::string& headers,
                       const std::string& body = {}, const std::string& host = "localhost") {
        // Just the plain "localhost" gets the port added; another host goes out exactly as given,
        // so a test can leave the port off or add it itself.
        std::string host_line = host == "localhost" ? "localhost:" + std::to_string(port) : host;
        return raw_request(port, method + " " + target + " HTTP/1.1\r\nHost: " + host_line + "\r\n" +
                                     headers + "Content-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + body);
    }

    HttpAnswer pair(const std::string& code, const std::string& name = "P",
                    const std::string& origin = std::string("https://") + tailnet,
                    const std::string& extra = {}) {
        // Building the body as JSON escapes quotes and control characters in the name, so they
        // reach the server as part of the value and do not break the request.
        Json body = {{"code", code}, {"name", name}};
        return request("POST", "/api/pair",
                       "Content-Type: application/json\r\nOrigin: " + origin + "\r\n" + extra,
                       json_dump(body), tailnet);
    }

    std::string log() { return read_text(data / "logs" / "tallowbrook.log"); }
    // Counts places where the text occurs and not whole lines, so a fragment of a log line will
    // do. The log is read anew on each call and therefore includes what the last request added.
    size_t log_count(const std::string& line) {
        std::string text = log();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            count++;
        return count;
    }

    // Must stay declared before data, whose initialiser uses it.
    TempDir home;
    fs::path data = home / "data";
    uint16_t port;
};

// A full phone's words reach the computer's own bodies through the real socket.
TEST_F(Gateway, AFullPhonesRequestsReachTheComputer) {
    auto driver = start();
    HttpAnswer paired = pair(driver->ok("phone_pair_start")["code"], "Pixel");
    ASSERT_EQ(paired.status, 200) << paired.body;
    std::smatch cookie;
    std::string set_cookie = header_of(paired, "Set-Cookie");
    // The cookie is the phone's id of 12 hex digits, a dot, and its token of 64.
    ASSERT_TRUE(std::regex_search(set_cookie, cookie, std::regex("tbp=([0-9a-f]{12}\\.[0-9a-f]{64})")));
    std::string id = driver->ok("phone_state")["phones"][0]["id"];
    // The level is raised before the socket opens because a change of level ends the phone's open
    // sockets, as the console test below shows.
    driver->ok("phone_level", {{"id", id}, {"level", "full"}});

    WsClient socket(port, "Host: " + std::string(tailnet) + "\r\nOrigin: https://" + tailnet +
                              "\r\nCookie: tbp=" + cookie[1].str() + "\r\n");
    ASSERT_EQ(socket.status(), 101);
    // A new socket first sends the hello and then the session list. Both must be read off before
    // the answers can be compared in order.
    EXPECT_NE(socket.next_text().find("\"ev\":\"hello\""), std::string::npos);
    socket.next_text(); // the session list
    // The requests are chosen to fail in ways particular to their command, which shows that they
    // reached it without needing a subscription, a recorded turn or a repository.
    socket.send_text(R"({"id":1,"cmd":"push_test"})");
    EXPECT_EQ(socket.next_text(),
              R"({"id":1,"ok":false,"error":"Notifications are not switched on for this phone."})");
    socket.send_text(R"({"id":2,"cmd":"revert","args":{"session":"s1","id":"9"}})");
    EXPECT_EQ(socket.next_text(), R"({"id":2,"ok":false,"error":"that turn is no longer recorded"})");
    // Rewording a commit is refused even at the full level, so that level does not open up every
    // git action.
    socket.send_text(R"({"id":3,"cmd":"git","args":{"repo":"/r","action":"reword"}})");
    EXPECT_EQ(socket.next_text(), R"({"id":3,"ok":false,"error":"That cannot be done from a phone."})");
}

TEST_F(Gateway, TheHostGuardComesFirstAndTheGreetingTellsAnUnpairedPage) {
    auto driver = start();
    // The port is right and the name alone is wrong, which is enough for a 421 with an empty body.
    HttpAnswer evil = request("GET", "/api/hello", "", "", "evil.example:" + std::to_string(port));
    EXPECT_EQ(evil.status, 421);
    EXPECT_EQ(evil.body, "");
    EXPECT_NE(log().find("WARN  phone: refused a request made for a name that is not this computer's"),
              std::string::npos);
    EXPECT_EQ(request("GET", "/phone.html", "", "", "evil.example").status, 421); // not even a 404
    // A second Host header is refused in either order, even when one of the two is right.
    EXPECT_EQ(request("GET", "/api/hello", "Host: evil.example\r\n").status, 400);
    // Here the wrong name comes first and the right one second, the reverse of the request above.
    // Both get 400 and not 421, so the doubled header itself is what is refused.
    EXPECT_EQ(
        request("GET", "/api/hello", "Host: localhost:" + std::to_string(port) + "\r\n", "", "evil.example")
            .status,
        400);

    // The configured name is accepted in capitals and without a port.
    HttpAnswer hello = request("GET", "/api/hello", "", "", "PC.TAILNET.TS.NET");
    EXPECT_EQ(hello.status, 200);
    EXPECT_EQ(hello.body, hello_unpaired);
    EXPECT_EQ(request("GET", "/assets/../x", "").status, 404);
    EXPECT_EQ(request("GET", "/a\\b", "").status, 404);
    EXPECT_EQ(request("GET", "/index.html", "").status, 404);
    EXPECT_EQ(request("GET", "/api/pair", "").status, 405);
    // Neither this request nor the next sends an Origin, yet they get 415 for the content type and
    // 400 for the cut-off JSON, not the 403 a foreign origin gets.
    EXPECT_EQ(request("POST", "/api/pair", "Content-Type: text/plain\r\n", "{}").status, 415);
    EXPECT_EQ(request("POST", "/api/pair", "Content-Type: application/json\r\n", "{").status, 400);
    // A plain GET without the upgrade headers is told to upgrade, while handshake() sends them.
    EXPECT_EQ(request("GET", "/ws", "").status, 426);
}

TEST_F(Gateway, APhonePairsKeepsItsCookieAndSignsOut) {
    auto driver = start();
    Json shown = driver->ok("phone_pair_start");
    std::string code = shown["code"];
    // The alphabet leaves out I, L, O, 0 and 1, which are easily confused when a code is typed
    // from a screen.
    EXPECT_TRUE(std::regex_match(code, std::regex("[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{10}")));
    // The code sits behind the #, a part of the URL that browsers do not send to a server.
    EXPECT_EQ(shown["url"], std::string("https://") + tailnet + "/#pair=" + code);
    std::string svg = shown["svg"];
    std::smatch width;
    ASSERT_TRUE(std::regex_search(svg, width, std::regex("^<svg[^>]* width=\"([0-9]+)\"")));
    EXPECT_GE(std::stoi(width[1]), 240);
    EXPECT_GT(shown["until_ms"].get<int64_t>(), 0);
    // Position 1 is right after the opening brace, so "code" has to be the first key of the
    // answer.
    EXPECT_EQ(json_dump(shown).find("\"code\""), 1u);

    // Turns a code such as ABCDE23456 into abcde-23456, to show that a dash and small letters are
    // accepted.
    std::string typed = code.substr(0, 5) + "-" + code.substr(5);
    // tolower is undefined for negative values, hence the step through unsigned char.
    for (char& c : typed)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name carries a control character and outer spaces that must be gone from the stored
    // "Pixel 8". The forwarded https is what adds Secure to the cookie checked below.
    HttpAnswer paired =
        pair(typed, " Pixel\u0007 8 ", std::string("https://") + tailnet, "X-Forwarded-Proto: https\r\n");
    ASSERT_EQ(paired.status, 200) << paired.body;
    EXPECT_EQ(paired.body, R"({"name":"Pixel 8","level":"reply","pc":"testbox"})");
    std::string cookie_header = header_of(paired, "Set-Cookie");
    std::smatch cookie;
    // The whole header must match, so an added or moved attribute fails. Max-Age is 400 days:
    // 34560000 / 86400 = 400.
    ASSERT_TRUE(std::regex_match(cookie_header, cookie,
                                 std::regex("tbp=([0-9a-f]{12}\\.([0-9a-f]{64})); HttpOnly; SameSite=Strict; "
                                            "Path=/; Max-Age=34560000; Secure")));
    // The value is the full "id.token" that the phone sends back; the token is just the part after
    // the dot, the secret that must appear neither in the file nor in the log.
    std::string value = cookie[1], token = cookie[2];
    std::string file = read_text(data / "phones.json");
    EXPECT_EQ(file.find(token), std::string::npos);
    EXPECT_NE(file.find(token_hash_hex(token)), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((data / "phones.json").c_str(), &info), 0);
    // Even with hashes in place of tokens, the file must be readable and writable by its owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(log().find(token), std::string::npos);
    ASSERT_TRUE(driver->wait_event("phone-changed"));

    // The same code is right in form but was spent by the pairing above, so it is answered like a
    // wrong one.
    HttpAnswer again = pair(code);
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(
        again.body,
        R"({"error":"That code is not right. Show a new one on the computer: the Phone panel, Show a code."})");

    // The session cookie is found behind another one, and it holds under the localhost name too,
    // although the phone paired under the tailnet name.
    EXPECT_EQ(
        request("GET", "/api/hello", "Cookie: a=1; tbp=" + value + "\r\n").body,
        R"({"pc":"testbox","version":"0.15.2","paired":true,"phone":{"name":"Pixel 8","level":"reply"}})");

    // The socket's admission.
    std::string host = "Host: " + std::string(tailnet) + "\r\n";
    std::string origin = "Origin: https://" + std::string(tailnet) + "\r\n";
    // A valid cookie does not make up for a foreign Origin. This refusal has an empty body, unlike
    // the one for a missing cookie from the right page, which gives a reason.
    HttpAnswer foreign =
        handshake(port, host + "Origin: https://evil.example\r\nCookie: tbp=" + value + "\r\n");
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.body, "");
    EXPECT_NE(log().find("WARN  phone: refused a socket that did not come from the phone app's page"),
              std::string::npos);
    HttpAnswer anonymous = handshake(port, host + origin);
    EXPECT_EQ(anonymous.status, 403);
    EXPECT_EQ(anonymous.body, R"({"error":"This phone is not connected to this computer."})");
    // Of the two forwarded addresses the first is the one stored as tail_ip below.
    std::string forwarded = "X-Forwarded-For: 100.64.0.7, 10.0.0.1\r\n";
    EXPECT_EQ(handshake(port, host + origin + forwarded + "Cookie: tbp=" + value + "\r\n").status, 101);
    // Repeats the handshake with the same address, so that the count of 1 below proves the log
    // line is written when the address is first learned and not per socket.
    EXPECT_EQ(handshake(port, host + origin + forwarded + "Cookie: tbp=" + value + "\r\n").status, 101);
    // An address outside Tailscale's range is still admitted, but it does not replace the stored
    // 100.64.0.7.
    EXPECT_EQ(handshake(port, host + origin + "X-Forwarded-For: 192.168.1.5\r\nCookie: tbp=" + value + "\r\n")
                  .status,
              101);
    EXPECT_NE(read_text(data / "phones.json").find("\"tail_ip\": \"100.64.0.7\""), std::string::npos);
    EXPECT_EQ(
        log_count("phone: \"Pixel 8\" is known on Tailscale now: its notifications stop while it is off it"),
        1u);

    // Signing out.
    HttpAnswer leave = request("POST", "/api/leave", origin + "Cookie: tbp=" + value + "\r\n", "", tailnet);
    EXPECT_EQ(leave.status, 200);
    EXPECT_EQ(leave.body, R"({"ok":true})");
    // Max-Age=0 makes the browser drop the cookie. Secure is missing because this request carries
    // no X-Forwarded-Proto.
    EXPECT_EQ(header_of(leave, "Set-Cookie"), "tbp=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
    EXPECT_NE(log().find("INFO  phone: \"Pixel 8\" disconnected itself"), std::string::npos);
    EXPECT_TRUE(driver->ok("phone_state")["phones"].empty());
    EXPECT_EQ(request("POST", "/api/leave", "Origin: null\r\n", "", tailnet).status, 403);
}

// One phone's sockets, however many, never lock the greeting or another phone out: each phone holds
// at most eight, a newer one ending its oldest, and sockets leave room for plain requests.
TEST_F(Gateway, FiveHundredSocketsOfOnePhoneLeaveRoomForOthers) {
    auto driver = start();
    // Shows a new code for each phone, since a pairing spends the one before, and returns the
    // headers a socket of that phone needs. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    auto paired_cookie = [&](const std::string& name) {
        HttpAnswer paired = pair(driver->ok("phone_pair_start")["code"], name);
        std::smatch cookie;
        std::string set_cookie = header_of(paired, "Set-Cookie");
        EXPECT_TRUE(std::regex_search(set_cookie, cookie, std::regex("tbp=([0-9a-f.]+);"))) << paired.body;
        return "Host: " + std::string(tailnet) + "\r\nOrigin: https://" + tailnet +
               "\r\nCookie: tbp=" + cookie[1].str() + "\r\n";
    };
    std::string flooder = paired_cookie("Flood"), other = paired_cookie("Other");
    // Keeps the client objects until the test ends, so no socket is closed from this side and the
    // endings seen below come from the gateway.
    std::vector<std::unique_ptr<WsClient>> flood;
    for (int i = 0; i < 512; ++i) {
        flood.push_back(std::make_unique<WsClient>(port, flooder));
        ASSERT_EQ(flood.back()->status(), 101) << "socket " << i;
    }
    // Asks without a cookie while the flood is still held, so a free place for plain requests is
    // what is tested.
    EXPECT_EQ(request("GET", "/api/hello", "").status, 200);
    WsClient second(port, other);
    ASSERT_EQ(second.status(), 101);
    EXPECT_NE(second.next_text().find("\"ev\":\"hello\""), std::string::npos);

    // The oldest were told why they ended; the newest eight still answer.
    std::string last;
    // Reads up to the empty text that marks the end and keeps the message before it, which must be
    // the farewell.
    for (std::string text; !(text = flood[0]->next_text()).empty();)
        last = text;
    EXPECT_EQ(last, R"({"ev":"bye","why":"replaced"})");
    // With 512 sockets and eight allowed, numbers 504 to 511 stay; 503 is the newest one that has
    // to go.
    EXPECT_TRUE(flood[503]->ends_within(std::chrono::seconds(5)));
    for (size_t i = 504; i < flood.size(); ++i) {
        flood[i]->send_text(R"({"id":7,"cmd":"sessions"})");
        std::string reply;
        // The hello and the session list are still unread on these sockets, so the answer to id 7
        // may come a few messages later; four reads are the limit.
        for (int n = 0; n < 4 && reply.find("\"id\":7") == std::string::npos; ++n)
            reply = flood[i]->next_text();
        EXPECT_EQ(reply.find(R"({"id":7,"ok":true)"), 0u) << "socket " << i << ": " << reply;
    }
    EXPECT_NE(log().find("INFO  phone: \"Flood\" disconnected (replaced)"), std::string::npos);
}

TEST_F(Gateway, FiveWrongCodesBlockPairingAndAForeignOriginChangesNothing) {
    auto driver = start();
    std::string code = driver->ok("phone_pair_start")["code"];
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pair("WRONGWRONG").status, 403);
    // Sent between the fourth and fifth wrong codes. It is refused for its origin before the code
    // counts, which the empty body and the lock still being null confirm.
    HttpAnswer null_origin = pair("WRONGWRONG", "P", "null");
    EXPECT_EQ(null_origin.status, 403);
    EXPECT_EQ(null_origin.body, "");
    EXPECT_TRUE(driver->ok("phone_state")["pairing_locked_until"].is_null());
    EXPECT_TRUE(driver->events("phone-changed").empty());
    EXPECT_EQ(pair("WRONGWRONG").status, 403);        // the fifth counted one
    EXPECT_TRUE(driver->wait_event("phone-changed")); // the panel learns of the lockout
    EXPECT_TRUE(driver->ok("phone_state")["pairing_locked_until"].is_number());
    // Even the right code is refused during the block, with 429 in place of 403.
    HttpAnswer blocked = pair(code);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body, R"({"error":"Too many wrong tries. Wait ten minutes, then pair again."})");
    Json held = driver->ok("phone_state")["pairing_until"];
    EXPECT_FALSE(held.is_null());
    // No new code while every phone would be refused it; the one held stays.
    EXPECT_EQ(driver->error("phone_pair_start"), "Too many wrong tries. Wait ten minutes, then pair again.");
    EXPECT_EQ(driver->ok("phone_state")["pairing_until"], held);
    EXPECT_NE(log().find("WARN  phone: pairing refused (Blocked("), std::string::npos);
    // Five and not six: the try from the null origin is not logged as a wrong code, and the
    // blocked one is logged under its own name.
    EXPECT_EQ(log_count("WARN  phone: pairing refused (WrongCode)"), 5u);
}

TEST_F(Gateway, APhoneAwayForMoreThanThirtyDaysIsRemovedAtItsNextSocket) {
    // Has the length and the hex digits of a real token, so it passes as one; the file below holds
    // its hash.
    std::string token(64, 'a');
    // Now minus 31 days in milliseconds, at 86400000 a day, one day beyond the 30 that are
    // allowed.
    int64_t seen = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() -
                   31LL * 86400000;
    // Replaces the fixture's file before the program starts. No address is set here, so the
    // handshake has to come from localhost.
    write_text(data / "phones.json",
               R"({"enabled":true,"port":)" + std::to_string(port) +
                   R"(,"phones":[{"id":"0123456789ab","name":"Old","key_hash":")" + token_hash_hex(token) +
                   R"(","level":"view","created_ms":1,"seen_ms":)" + std::to_string(seen) + "}]}");
    auto driver = start();
    std::string local = "Host: localhost:" + std::to_string(port) +
                        "\r\nOrigin: http://localhost:" + std::to_string(port) + "\r\n";
    // The body with a reason shows that the origin and the token were accepted and that age alone
    // led to the refusal.
    HttpAnswer old = handshake(port, local + "Cookie: tbp=0123456789ab." + token + "\r\n");
    EXPECT_EQ(old.status, 403);
    EXPECT_EQ(old.body, R"({"error":"This phone has not been used for 30 days. Pair it again."})");
    // The refusal also deletes the phone's entry from the file, so the cookie cannot come back to
    // life.
    EXPECT_EQ(read_text(data / "phones.json").find("0123456789ab"), std::string::npos);
}

// The port is taken before the gateway fixture writes it into phones.json.
struct WithHeldPort {
    HeldPort held;
};

// Bases are built in the order listed, so the port is held before Gateway's constructor receives
// held.port. Swapping them would read it before it exists.
class HeldGateway : protected WithHeldPort, public Gateway {
protected:
    HeldGateway() : Gateway(held.port) {}
};

TEST_F(HeldGateway, APortAnotherProgramHoldsIsReportedAndASecondStartBindsNothing) {
    // Overwrites the fixture's settings, leaving out "enabled" and the address, so that
    // phone_enable below is what switches the gateway on.
    write_text(data / "phones.json", R"({"port":)" + std::to_string(port) + "}");
    auto driver = start();
    std::string error = driver->error("phone_enable", {{"on", true}});
    // The part in brackets is matched loosely because it gives the cause of the failure, whose
    // wording is not fixed here.
    EXPECT_TRUE(std::regex_match(
        error, std::regex("Port " + std::to_string(port) +
                          " on this computer cannot be used \\(.+\\)\\. Choose another port\\.")))
        << error;
    EXPECT_NE(log().find("WARN  phone: gateway not started: 127.0.0.1:" + std::to_string(port) + ": "),
              std::string::npos);
    Json state = driver->ok("phone_state");
    // The failure stays readable in the state afterwards, and the switch stays off, not on with
    // nothing running.
    EXPECT_EQ(state["error"], error);
    EXPECT_FALSE(state["running"]);
    EXPECT_FALSE(state["enabled"]);

    // Frees the same port, so the next try succeeds without a change of settings.
    held.release();
    EXPECT_TRUE(driver->ok("phone_enable", {{"on", true}})["running"]);
    // Switching on while running reports no error, and the single "listening" line checked next
    // proves that the second call did not bind again.
    EXPECT_TRUE(driver->ok("phone_enable", {{"on", true}})["error"].is_null());
    EXPECT_EQ(log_count("phone: gateway listening on 127.0.0.1:" + std::to_string(port)), 1u);
    EXPECT_EQ(request("GET", "/api/hello", "").body, hello_unpaired);
    // Keep-awake is wanted but no system bus answers.
    EXPECT_GE(log_count("WARN  phone: this computer could not be kept awake"), 2u);

    Json off = driver->ok("phone_enable", {{"on", false}});
    EXPECT_FALSE(off["running"]);
    EXPECT_FALSE(off["enabled"]);
    EXPECT_EQ(driver->error("phone_pair_start"), "Switch Phone access on first.");
    EXPECT_EQ(log_count("INFO  phone: gateway stopped"), 1u);
}

// A console that records what it reads, raw, each read with its time in milliseconds. Switching to
// raw mode drops what was typed before, so it tells when it is ready to read ("<record>.ready").
constexpr const char* recording_console = R"(#!/usr/bin/env python3
import os, sys, time, tty
tty.setraw(0)
out = open(os.environ["STDIN_RECORD"], "a")
open(os.environ["STDIN_RECORD"] + ".ready", "w").close()
while True:
    got = os.read(0, 4096)
    if not got:
        break
    out.write("%d %s\n" % (int(time.monotonic() * 1000), got.hex()))
    out.flush()
)";

TEST_F(Gateway, APhoneFollowsAConsoleTypesIntoItAndSizesIt) {
    // Puts a script named claude first in PATH, so the session started below runs the recorder. It
    // needs the execute permission, and the rest of PATH must still lead to env and python3.
    fs::create_directories(home / "bin");
    write_text(home / "bin" / "claude", recording_console);
    fs::permissions(home / "bin" / "claude", fs::perms::owner_all);
    fs::path record = home / "stdin.txt";
    auto driver =
        start({"PATH=" + (home / "bin").string() + ":/usr/bin:/bin", "STDIN_RECORD=" + record.string()});
    std::string code = driver->ok("phone_pair_start")["code"];
    HttpAnswer paired = pair(code, "Pixel");
    ASSERT_EQ(paired.status, 200) << paired.body;
    std::smatch cookie;
    std::string set_cookie = header_of(paired, "Set-Cookie");
    ASSERT_TRUE(std::regex_search(set_cookie, cookie, std::regex("tbp=([0-9a-f.]+)")));
    WsClient socket(port, "Host: " + std::string(tailnet) + "\r\nOrigin: https://" + tailnet +
                              "\r\nCookie: tbp=" + cookie[1].str() + "\r\n");
    ASSERT_EQ(socket.status(), 101);
    // The hello names the phone and its level. A phone just paired has "reply", which is enough to
    // open a console and send it a message.
    EXPECT_NE(socket.next_text().find(R"("phone":{"name":"Pixel","level":"reply")"), std::string::npos);
    EXPECT_EQ(socket.next_text(), R"({"ev":"sessions","list":[]})");

    const std::string tab = "tab-0123456789";
    driver->ok(
        "session_spawn",
        {{"id", tab}, {"cwd", home.path().string()}, {"args", Json::array()}, {"cols", 100}, {"rows", 30}});
    // The phone hears of the new console's size before it has opened it.
    EXPECT_EQ(socket.next_text(), R"({"ev":"size","id":")" + tab + R"(","cols":100,"rows":30})");
    // Opening gives three messages in a fixed order: the JSON answer, one binary frame (opcode 2)
    // with what the console has shown so far, and the "replayed" mark. The byte count depends on
    // the output, so it is matched loosely.
    socket.send_text(R"({"id":1,"cmd":"open","args":{"session":")" + tab + "\"}}");
    EXPECT_TRUE(std::regex_match(
        socket.next_text(),
        std::regex(R"(\{"id":1,"ok":true,"result":\{"cols":100,"rows":30,"cut":false,"bytes":\d+\}\})")));
    auto scrollback = socket.next();
    ASSERT_TRUE(scrollback);
    EXPECT_EQ(scrollback->opcode, 2);
    EXPECT_EQ(socket.next_text(), R"({"ev":"replayed"})");

    // Waits up to 30 seconds (1500 times 20 ms). A message sent before the script has switched to
    // raw mode would be dropped and never recorded.
    for (int i = 0; i < 1500 && !fs::exists(record.string() + ".ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(record.string() + ".ready")) << "the console never started reading";
    // The raw string leaves \r\n to the JSON parser, so the text is four characters: a, CR, LF and
    // b. The log line checked below counts those four.
    socket.send_text(R"({"id":2,"cmd":"say","args":{"session":")" + tab + R"(","text":"a\r\nb"}})");
    EXPECT_EQ(socket.next_text(), R"({"id":2,"ok":true,"result":{}})");
    auto did = driver->wait_event("phone-did");
    ASSERT_TRUE(did);
    EXPECT_EQ(json_dump(*did), R"({"phone":"Pixel","what":"message","detail":{"session":")" + tab + "\"}}");
    // The paste, then its Enter about 150 ms later.
    std::vector<std::pair<long, std::string>> reads;
    // Rereads the whole record on each pass, up to about six seconds, and starts the list afresh
    // so that no entry is taken twice.
    for (int i = 0; i < 300; ++i) {
        reads.clear();
        std::istringstream lines(read_text(record));
        long at;
        std::string hex;
        std::string all;
        while (lines >> at >> hex) {
            reads.emplace_back(at, hex);
            all += hex;
        }
        // Both conditions are needed: the text has a 0d of its own, so a paste split across reads
        // could end in 0d before the real Enter has come.
        if (all.ends_with("0d") && all.find("1b5b3230317e") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(reads.size(), 2u) << read_text(record);
    std::string typed;
    // The paste may arrive in several reads, so all but the last are joined. The CR LF inside the
    // text has become a single 0d between 61 and 62.
    for (size_t i = 0; i + 1 < reads.size(); ++i)
        typed += reads[i].second;
    EXPECT_EQ(typed, "1b5b3230307e"
                     "610d62"
                     "1b5b3230317e");
    EXPECT_EQ(reads.back().second, "0d");
    // Less than the planned 150 ms, to leave room for timing jitter while still telling a delayed
    // Enter from one sent along with the paste.
    EXPECT_GE(reads.back().first - reads.front().first, 100);
    EXPECT_GE(log_count("phone: \"Pixel\" sent a message of 4 character(s) to tab-0123"), 1u);

    // The first 12 characters of the cookie are the phone's id, which the level command expects.
    std::string id = cookie[1].str().substr(0, 12);
    driver->ok("phone_level", {{"id", id}, {"level", "full"}});
    EXPECT_EQ(socket.next_text(), R"({"ev":"bye","why":"level"})");
    // The same cookie is still good after the change of level, so the phone can reconnect at once.
    // It is held by pointer so that the test can close it before the end.
    auto full = std::make_unique<WsClient>(port, "Host: " + std::string(tailnet) + "\r\nOrigin: https://" +
                                                     tailnet + "\r\nCookie: tbp=" + cookie[1].str() + "\r\n");
    // Drops the hello and the session list, so the next text is the answer to push_key.
    full->next_text();
    full->next_text();
    full->send_text(R"({"id":4,"cmd":"push_key"})");
    // B and 86 more characters make 87 in unpadded base64url, the length of 65 bytes.
    EXPECT_TRUE(std::regex_match(
        full->next_text(), std::regex(R"(\{"id":4,"ok":true,"result":\{"key":"B[A-Za-z0-9_-]{86}"\}\})")));
    full->send_text(R"({"id":3,"cmd":"fit","args":{"session":")" + tab + R"(","cols":10}})");
    EXPECT_EQ(full->next_text(), R"({"id":3,"ok":true,"result":{}})");
    auto fit = driver->wait_event("phone-fit");
    ASSERT_TRUE(fit);
    // The request asked for 10 columns and gave no rows; the event carries 20 and 8, so a value
    // that is too small or missing is raised to a minimum.
    EXPECT_EQ(json_dump(*fit), R"({"id":")" + tab + R"(","cols":20,"rows":8})");
    // Closing the socket gives the console's size back: the next phone-fit event has null for both
    // sides, without a request from the phone.
    full.reset();
    fit = driver->wait_event("phone-fit");
    ASSERT_TRUE(fit);
    EXPECT_EQ(json_dump(*fit), R"({"id":")" + tab + R"(","cols":null,"rows":null})");
    EXPECT_TRUE(driver->wait_event("phone-changed"));
    driver->ok("session_kill", {{"id", tab}});
}

} // namespace
