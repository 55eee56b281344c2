// Questions held for phones on the real asks server and gateway at 127.0.0.1: who may hold them, how
// many, and each way a held request ends (an answer, the console, the deadline, Claude Code leaving).
#include "core/applog.hpp"
#include "core/runtime.hpp"
#include "phone/asks/asks.hpp"
#include "phone/gateway/asks_server.hpp"
#include "phone/gateway/gateway.hpp"
#include "recording_host.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"
#include "support/ws_client.hpp"

#include <future>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Carries no permission suggestions, so a question built here never offers an always answer.
std::string bash_question(const std::string& session, const std::string& command) {
    return json_dump({{"hook_event_name", "PermissionRequest"},
                      {"session_id", session},
                      {"tool_name", "Bash"},
                      {"tool_input", {{"command", command}}}});
}

// Runs the gateway and the asks server in this process on one shared state. Questions come in over
// HTTP through post or post_later, and phones see them over a WebSocket. Each test calls serve
// before its first post, because the port and token of the endpoint come from there.
class HeldAsks : public ::testing::Test {
protected:
    HeldAsks() {
        EXPECT_TRUE(applog_open(temp / "tallowbrook.log"));
        // The port has to be in the store before start, and socket_of later asks the gateway for
        // the port it really serves on.
        gateway->shared->store.edit([](PhoneStore& store) { store.port = free_loopback_port(); });
        EXPECT_TRUE(gateway->start(host));
    }
    // The phone's socket closes first, then the gateway and the runtime stop. The log closes last,
    // so it is still open while they stop.
    ~HeldAsks() override {
        phone.reset();
        gateway->stop();
        runtime->stop();
        applog_close_for_test();
    }

    // The long default keeps the deadline out of the way; a test about the deadline passes a short
    // one.
    void serve(std::chrono::milliseconds deadline = 570s) {
        auto started = asks_server_start(*runtime, gateway->shared, AsksServerOptions{deadline});
        ASSERT_TRUE(started);
        endpoint = *started;
    }

    // A newly paired phone of that level with one socket, read past its first two messages.
    std::unique_ptr<WsClient> socket_of(PhoneLevel level) {
        auto& store = gateway->shared->store;
        store.pair_set({"12345678", gateway->shared->now() + 60000});
        auto paired = store.pair("12345678", "Pixel", gateway->shared->now());
        // The level is set before the socket opens, so the phone has it from its first message on.
        EXPECT_TRUE(paired && store.set_level(paired->phone.id, level));
        std::string origin = "localhost:" + std::to_string(*gateway->port());
        auto socket = std::make_unique<WsClient>(
            *gateway->port(), "Host: " + origin + "\r\nOrigin: http://" + origin +
                                  "\r\nCookie: tbp=" + (paired ? paired->cookie : "") + "\r\n");
        EXPECT_EQ(socket->status(), 101);
        // Both greetings must be read here, or a test that compares the next text would get one of
        // them instead.
        socket->next_text(); // hello
        socket->next_text(); // sessions
        return socket;
    }
    void connect(PhoneLevel level) { phone = socket_of(level); }

    std::string request(const std::string& body, const std::string& tab = "t1") {
        return http_request("POST", "/ask/" + endpoint.token,
                            "Content-Type: application/json\r\nX-Tallowbrook-Tab: " + tab + "\r\n", body);
    }
    HttpAnswer post(const std::string& body) { return raw_request(endpoint.port, request(body)); }
    // Posts from its own thread, since a held request returns only when its question ends. The
    // bytes are built before the thread starts. The future's destructor waits for the request, so
    // a question left open would keep the test from ending.
    std::future<HttpAnswer> post_later(const std::string& body, const std::string& tab = "t1") {
        return std::async(std::launch::async,
                          [this, bytes = request(body, tab)] { return raw_request(endpoint.port, bytes); });
    }

    // The ids of the next asks list the phone receives.
    std::vector<uint64_t> next_list() {
        // Other events are skipped for up to 10 seconds. An empty list is a valid result, meaning
        // that no question is open any more, so a missing list is reported as a failure as well as
        // returning empty.
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            std::string text = phone->next_text();
            if (text.empty())
                break;
            Json event = Json::parse(text);
            if (event.value("ev", "") != "asks")
                continue;
            std::vector<uint64_t> ids;
            for (const Json& item : event["list"])
                ids.push_back(item["id"]);
            return ids;
        }
        ADD_FAILURE() << "no asks list";
        return {};
    }

    // Counts the questions held on the server side, whatever the phones have been sent so far.
    size_t pending() { return asks_snapshot(gateway->shared->asks).size(); }

    TempDir temp;
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(2, 2);
    // Built from runtime and temp, so it must be declared after both.
    std::shared_ptr<PhoneGateway> gateway = std::make_shared<PhoneGateway>(runtime, temp / "data");
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    AsksEndpoint endpoint;
    std::unique_ptr<WsClient> phone;
};

TEST_F(HeldAsks, OnlyAReplyPhoneOnARunningGatewayHoldsAQuestion) {
    serve();
    EXPECT_EQ(post(bash_question("s", "ls")).body, "{}") << "no phone";
    connect(PhoneLevel::View);
    HttpAnswer answer = post(bash_question("s", "ls"));
    EXPECT_EQ(answer.body, "{}") << "a view phone cannot answer";
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.head.find("Content-Type: application/json"), std::string::npos);
    EXPECT_FALSE(phone->next(300ms).has_value()) << "and is sent nothing";

    // The level changes while the socket stays open: the questions after this go by the new level
    // without a reconnect.
    gateway->shared->store.set_level(gateway->shared->connected_ids().at(0), PhoneLevel::Reply);
    // Even with a phone that may reply, an event other than PermissionRequest is not held.
    EXPECT_EQ(post(R"({"hook_event_name":"PreToolUse","tool_name":"Bash"})").body, "{}");
    gateway->shared->serving = false; // as between the gateway's stop and its sockets' ends
    EXPECT_EQ(post(bash_question("s", "ls")).body, "{}");
    gateway->shared->serving = true;
    auto held = post_later(bash_question("s", "ls"));
    // The first held question gets id 1, so the posts turned away above used up no ids.
    EXPECT_EQ(next_list(), std::vector<uint64_t>{1});
    EXPECT_EQ(held.wait_for(200ms), std::future_status::timeout);
    ASSERT_TRUE(ask_answer(gateway->shared->asks, 1, {{"how", "allow"}}));
    EXPECT_EQ(
        held.get().body,
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
}

TEST_F(HeldAsks, FortyAtOnceHoldThirtyTwoAndTheConsoleSettlesThem) {
    serve();
    connect(PhoneLevel::Reply);
    std::vector<std::future<HttpAnswer>> posts;
    for (int i = 0; i < 40; ++i)
        posts.push_back(post_later(bash_question("s", "n" + std::to_string(i)), "tab-A"));
    // The eight beyond the capacity are answered at once.
    auto answered_now = [&] {
        return std::count_if(posts.begin(), posts.end(), [](const std::future<HttpAnswer>& answer) {
            return answer.wait_for(0s) == std::future_status::ready;
        });
    };
    // Waits for both halves, 32 held and 8 answered, since the 40 threads arrive in no fixed
    // order. After 30 seconds the loop gives up and the counts below fail, rather than the test
    // hanging.
    for (auto until = std::chrono::steady_clock::now() + 30s;
         (pending() < 32 || answered_now() < 8) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    size_t answered = 0;
    for (auto& answer : posts)
        if (answer.wait_for(0s) == std::future_status::ready) {
            // get() leaves the future invalid, and the second loop relies on this: valid() there
            // picks out just the requests that were still held.
            EXPECT_EQ(answer.get().body, "{}");
            answered++;
        }
    EXPECT_EQ(answered, 8u);
    EXPECT_EQ(pending(), 32u);

    // The console's next prompt makes them pointless: every one gets {} and the list empties.
    asks_hook_event(*gateway->shared, "tab-A", "UserPromptSubmit", "", "");
    size_t settled = 0;
    for (auto& answer : posts)
        if (answer.valid()) {
            EXPECT_EQ(answer.get().body, "{}");
            settled++;
        }
    EXPECT_EQ(settled, 32u);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(HeldAsks, AQuestionEndsWhenClaudeCodeLeavesOrTheDeadlinePasses) {
    serve(1500ms);
    connect(PhoneLevel::Reply);
    // A bare socket instead of post_later, because the test has to close the connection while its
    // request is still held.
    int fd = connect_loopback(endpoint.port);
    std::string bytes = request(bash_question("s", "left"));
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    // Waiting for the list makes sure the question is held before the connection closes.
    EXPECT_EQ(next_list(), std::vector<uint64_t>{1});
    ::close(fd);
    EXPECT_EQ(next_list(), std::vector<uint64_t>{});
    EXPECT_EQ(pending(), 0u);

    // Taken before the post, so the measured time covers the whole wait. The check for 1400 ms
    // leaves 100 ms of slack below the deadline of 1500 ms.
    auto started = std::chrono::steady_clock::now();
    auto waited = post_later(bash_question("s", "nobody answers"));
    EXPECT_EQ(next_list(), std::vector<uint64_t>{2});
    EXPECT_EQ(waited.get().body, "{}");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1400ms);
    EXPECT_EQ(next_list(), std::vector<uint64_t>{});
    // Once its deadline has passed a question is gone, and a late answer finds nothing to settle.
    EXPECT_EQ(ask_answer(gateway->shared->asks, 2, {{"how", "allow"}}), std::nullopt);
}

TEST_F(HeldAsks, TheToolCallItAwaitsSettlesItWhenTheConsoleAnswered) {
    serve();
    connect(PhoneLevel::Reply);
    // The question's own body names no tool call. It is tied to toolu_9 by this earlier event,
    // which has the same tab and the same tool.
    asks_hook_event(*gateway->shared, "t1", "PreToolUse", "Bash", "toolu_9");
    auto held = post_later(bash_question("s", "npm test"));
    EXPECT_EQ(next_list(), std::vector<uint64_t>{1});
    // A phone that connects now is told at once.
    EXPECT_EQ(socket_of(PhoneLevel::View)->next_text(),
              R"({"ev":"asks","list":[{"id":1,"session":"t1","tool":"Bash","kind":"permission",)"
              R"("title":"Claude wants to run","detail":"npm test","always":false}]})");
    // The end of a different call in the same tab leaves the question held; only toolu_9, the call
    // it waits for, settles it.
    asks_hook_event(*gateway->shared, "t1", "PostToolUse", "Bash", "toolu_8");
    EXPECT_EQ(held.wait_for(200ms), std::future_status::timeout);
    asks_hook_event(*gateway->shared, "t1", "PostToolUse", "Bash", "toolu_9");
    EXPECT_EQ(held.get().body, "{}");
    EXPECT_EQ(next_list(), std::vector<uint64_t>{});
}

} // namespace
