// The asks endpoint Claude Code's PermissionRequest hook posts to, found through session-hooks.json,
// on the real program: its refusals, and a question that two sockets of a paired phone see and answer.
#include "core/json.hpp"
#include "support/driver.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"
#include "support/ws_client.hpp"

#include <future>
#include <gtest/gtest.h>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Starts the real program with its data in a temporary folder and talks to it from outside, as
// Claude Code, as a phone and as the app's window would. Both ports and the secret path are known
// to the test only through files and settings, not through shared objects.
class AsksServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks file is read only once the program reports ready, since the program writes it.
        driver.ready();
        Json hooks = json_parse(read_text(data / "session-hooks.json")).value();
        std::string url = hooks["hooks"]["PermissionRequest"][0]["hooks"][1]["url"];
        std::string rest = url.substr(std::string("http://127.0.0.1:").size());
        // stoi stops at the first character that is not a digit: "4321/ask/ab" gives the port
        // 4321, and the path is then cut from the slash on, with the token in it.
        port = static_cast<uint16_t>(std::stoi(rest));
        path = rest.substr(rest.find('/'));
    }

    // The tab header is always t1, so a question posted here is filed under t1 and not under its
    // session id.
    HttpAnswer post(const std::string& target, const std::string& body,
                    const std::string& type = "Content-Type: application/json\r\n") {
        return raw_request(port, http_request("POST", target, type + "X-Tallowbrook-Tab: t1\r\n", body));
    }

    // A paired phone's socket, read past its first messages.
    std::unique_ptr<WsClient> phone_socket() {
        // Pairs only on the first call and keeps the cookie, so a second call opens another socket
        // of the same phone, not a second phone.
        if (cookie.empty()) {
            std::string body =
                json_dump({{"code", driver.ok("phone_pair_start")["code"]}, {"name", "Pixel"}});
            std::string here = "127.0.0.1:" + std::to_string(gateway_port);
            HttpAnswer paired = raw_request(
                gateway_port, "POST /api/pair HTTP/1.1\r\nHost: " + here + "\r\nOrigin: http://" + here +
                                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            std::smatch found;
            EXPECT_TRUE(std::regex_search(paired.head, found, std::regex("tbp=([0-9a-f.]+)"))) << paired.head;
            // The first group is the cookie's value without its name.
            cookie = found[1].str();
        }
        auto socket = std::make_unique<WsClient>(
            gateway_port, "Host: 127.0.0.1:" + std::to_string(gateway_port) +
                              "\r\nOrigin: http://127.0.0.1:" + std::to_string(gateway_port) +
                              "\r\nCookie: tbp=" + cookie + "\r\n");
        EXPECT_EQ(socket->status(), 101);
        socket->next_text(); // hello
        socket->next_text(); // sessions
        return socket;
    }

    // The next text of the socket that is not a reply to a command.
    static std::string next_event(WsClient& socket) {
        // Drops whatever is not an asks list, such as command replies or other events. An empty
        // text means the socket had nothing more to give, and the caller's comparison then fails.
        for (std::string text; !(text = socket.next_text()).empty();)
            if (text.starts_with("{\"ev\":\"asks\""))
                return text;
        return "";
    }

    TempDir home;
    fs::path data = home / "data";
    uint16_t gateway_port = free_loopback_port();
    // Phone access is on before the program starts: it reads phones.json once, at its start.
    bool phone_access_on = [this] {
        // Runs as a member initialiser, so it may use data and gateway_port, which are declared
        // above it. The driver is declared below, so the program starts only after this file is
        // written.
        write_text(data / "phones.json", R"({"enabled":true,"port":)" + std::to_string(gateway_port) +
                                             R"(,"address":"http://127.0.0.1:)" +
                                             std::to_string(gateway_port) + "\"}");
        return true;
    }();
    // HOME and the data folder keep the test away from the user's own files, and the bus address
    // leads nowhere, so the program cannot reach the system bus.
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"}};
    std::string cookie;
    uint16_t port = 0;
    std::string path;
};

TEST_F(AsksServer, NoPhoneConnectedSoEveryQuestionGetsTheEmptyObjectAtOnce) {
    const std::string question =
        R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash"})";
    HttpAnswer answer = post(path, question);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{}");
    EXPECT_EQ(post(path, R"({"hook_event_name":"Stop"})").body, "{}");
}

TEST_F(AsksServer, RefusesWrongTokensPathsMethodsAndBodies) {
    const std::string question = R"({"hook_event_name":"PermissionRequest"})";
    // Changes only the last character, to 1 if it was 0 and to 0 otherwise. The token therefore
    // always differs but keeps its length and form.
    std::string wrong = path.substr(0, path.size() - 1) + (path.back() == '0' ? "1" : "0");
    struct Case {
        std::string request;
        int status;
    } cases[] = {
        {http_request("POST", wrong, "Content-Type: application/json\r\n", question), 403},
        {http_request("POST", "/ask/", "Content-Type: application/json\r\n", question), 404},
        {http_request("POST", "/hook", "Content-Type: application/json\r\n", question), 404},
        {http_request("GET", path, "", ""), 405},
        {http_request("POST", path, "Content-Type: application/json\r\n", "{"), 400},
        {http_request("POST", path, "Content-Type: text/plain\r\n", question), 415},
    };
    // A wrong token gets 403 with an empty body, while a path without any token is simply not
    // found. A method, body or content type that does not fit has its own status, tested with the
    // right token.
    for (const auto& c : cases) {
        HttpAnswer answer = raw_request(port, c.request);
        EXPECT_EQ(answer.status, c.status) << c.request;
        if (c.status == 403) {
            EXPECT_EQ(answer.body, "");
        }
    }
    EXPECT_EQ(post(path, question).status, 200); // still serving
}

TEST_F(AsksServer, EveryPhoneSocketSeesTheQuestionAndTheFirstAnswerReachesClaudeCode) {
    auto first = phone_socket();
    auto second = phone_socket();
    const std::string question =
        R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash",)"
        R"("tool_input":{"command":"npm test"},"permission_suggestions":[]})";
    // Claude Code that did not expand the variable sends its name: the session id is the key then.
    std::string bytes = http_request(
        "POST", path, "Content-Type: application/json\r\nX-Tallowbrook-Tab: $TALLOWBROOK_TAB\r\n", question);
    // Reads bytes by reference. That holds because held is declared later: it is destroyed first,
    // and its destructor waits for the request.
    auto held = std::async(std::launch::async, [&] { return raw_request(port, bytes); });
    const std::string shown =
        R"({"ev":"asks","list":[{"id":1,"session":"s1","tool":"Bash","kind":"permission",)"
        R"("title":"Claude wants to run","detail":"npm test","always":false}]})";
    // Both sockets must show the question before it is answered; the empty lists further down then
    // prove that both also see it go.
    EXPECT_EQ(next_event(*first), shown);
    EXPECT_EQ(next_event(*second), shown);

    // The outer id numbers the command on this socket and comes back in its reply; the id inside
    // args is the question's. They are both 1 only by chance.
    first->send_text(R"({"id":1,"cmd":"answer","args":{"id":1,"how":"deny","message":"  use yarn "}})");
    EXPECT_EQ(first->next_text(), R"({"id":1,"ok":true,"result":{}})");
    HttpAnswer answer = held.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":)"
                           R"({"behavior":"deny","message":"Refused from the phone: use yarn"}}})");
    EXPECT_EQ(next_event(*first), R"({"ev":"asks","list":[]})");
    EXPECT_EQ(next_event(*second), R"({"ev":"asks","list":[]})");
    // The computer's own window is told too, with the phone's name, the session and the kind of
    // answer, but without the message.
    auto did = driver.wait_event("phone-did");
    ASSERT_TRUE(did);
    EXPECT_EQ(json_dump(*did), R"({"phone":"Pixel","what":"answer","detail":{"session":"s1","how":"deny"}})");

    // The question was settled by the first socket, so this answer changes nothing and the phone
    // is told why.
    second->send_text(R"({"id":2,"cmd":"answer","args":{"id":1,"how":"allow"}})");
    EXPECT_EQ(
        second->next_text(),
        R"({"id":2,"ok":false,"error":"This was answered already, on the computer or by another phone."})");
    // Question 1 is gone here as well, yet the error is about the answer: the word in how is
    // checked before the question is looked up.
    second->send_text(R"({"id":3,"cmd":"answer","args":{"id":1,"how":"yes"}})");
    EXPECT_EQ(second->next_text(), R"({"id":3,"ok":false,"error":"That is not an answer."})");
    std::string log = read_text(data / "logs" / "tallowbrook.log");
    EXPECT_NE(log.find("phone: \"Pixel\" answered what s1 asked (deny)"), std::string::npos);
}

TEST_F(AsksServer, TheConsolesStopSettlesItsQuestionThroughTheHookClient) {
    // The phone has to be connected before the question is posted, or it would get {} at once and
    // nothing would be held.
    auto socket = phone_socket();
    auto held = std::async(std::launch::async, [&] {
        return post(path, R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Write"})");
    });
    // The tab from the header is the key, although the body has a session id of its own.
    EXPECT_NE(next_event(*socket).find("\"session\":\"t1\""), std::string::npos);
    // The hook client takes its tab from the environment. It has to be the t1 the question was
    // posted with, or the Stop would not settle it.
    std::vector<std::string> env = {"TALLOWBROOK_DATA_DIR=" + data.string(), "TALLOWBROOK_TAB=t1",
                                    "HOME=" + home.path().string()};
    EXPECT_EQ(run_hook_client(R"({"hook_event_name":"Stop","session_id":"s1"})", env), 0);
    EXPECT_EQ(held.get().body, "{}");
    EXPECT_EQ(next_event(*socket), R"({"ev":"asks","list":[]})");
}

} // namespace
