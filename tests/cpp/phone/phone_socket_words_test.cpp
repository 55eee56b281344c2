// Phone words through a full phone's socket on the real program: the gateway passes them to the
// dispatcher, and this test plays the desktop page (it sees `phone-do` and answers `phone_done`).
#include "core/json.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"
#include "support/http.hpp"
#include "support/ws_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* tailnet = "pc.tailnet.ts.net";

class PhoneSocketWords : public ::testing::Test {
protected:
    GitSandbox git;
    fs::path data = git / "data";
    fs::path work = git / "Work";
    uint16_t port = free_loopback_port();
    std::unique_ptr<DriverProcess> driver;
    std::unique_ptr<WsClient> phone;
    long next_id = 1;

    void SetUp() override {
        fs::create_directories(work);
        write_text(data / "phones.json", R"({"enabled":true,"port":)" + std::to_string(port) +
                                             R"(,"address":"https://)" + tailnet + "\"}");
        std::vector<std::string> env = git.env();
        env.push_back("COMPUTERNAME=testbox");
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent");
        driver = std::make_unique<DriverProcess>(env);
        driver->ready();
        std::string code = driver->ok("phone_pair_start")["code"];
        Json body = {{"code", code}, {"name", "Pixel"}};
        std::string text = json_dump(body);
        HttpAnswer paired =
            raw_request(port, "POST /api/pair HTTP/1.1\r\nHost: " + std::string(tailnet) +
                                  "\r\nContent-Type: application/json\r\nOrigin: https://" + tailnet +
                                  "\r\nContent-Length: " + std::to_string(text.size()) +
                                  "\r\nConnection: close\r\n\r\n" + text);
        ASSERT_EQ(paired.status, 200) << paired.body;
        std::smatch cookie;
        ASSERT_TRUE(std::regex_search(paired.head, cookie, std::regex("tbp=([0-9a-f.]+)")));
        driver->ok("phone_level", {{"id", cookie[1].str().substr(0, 12)}, {"level", "full"}});
        driver->ok("phone_sessions", {{"list", Json::array()}, {"roots", {work.string()}}});
        phone = std::make_unique<WsClient>(port, "Host: " + std::string(tailnet) + "\r\nOrigin: https://" +
                                                     tailnet + "\r\nCookie: tbp=" + cookie[1].str() + "\r\n");
        ASSERT_EQ(phone->status(), 101);
        phone->next_text(); // hello
        phone->next_text(); // sessions
    }

    void TearDown() override {
        phone.reset();
        if (driver)
            driver->finish();
    }

    long send(const std::string& cmd, const Json& args) {
        long id = next_id++;
        phone->send_text(json_dump(Json{{"id", id}, {"cmd", cmd}, {"args", args}}));
        return id;
    }

    // The phone's reply to its command, passing over events.
    Json reply(long id, std::chrono::milliseconds wait = 20s) {
        for (auto until = std::chrono::steady_clock::now() + wait;
             std::chrono::steady_clock::now() < until;) {
            std::string text = phone->next_text(wait);
            if (text.empty())
                break;
            Json message = Json::parse(text);
            if (message.contains("id") && message["id"] == id)
                return message;
        }
        return Json();
    }

    Json ask(const std::string& cmd, const Json& args) { return reply(send(cmd, args)); }

    std::string error_of(const std::string& cmd, const Json& args) {
        Json answer = ask(cmd, args);
        EXPECT_EQ(answer.value("ok", true), false) << cmd << " " << answer.dump();
        return answer.value("error", "");
    }
};

TEST_F(PhoneSocketWords, RefusalsAndBounds) {
    git.script("Work/app", "git init -q\necho a > a.txt\ngit add a.txt\ngit commit -q -m one");
    git.script("Elsewhere", "git init -q");
    std::string repo = (work / "app").string();
    EXPECT_EQ(error_of("diff", {{"repo", repo}, {"file", "a/../b"}}),
              "That is not a file of this repository.");
    EXPECT_EQ(error_of("diff", {{"repo", repo + "/"}, {"file", "a.txt"}}),
              "That is not a repository of your workspaces.");
    for (const char* action : {"reword", "Fetch"})
        EXPECT_EQ(error_of("git", {{"repo", repo}, {"action", action}}), "That cannot be done from a phone.");
    EXPECT_EQ(error_of("commit", {{"repo", (git / "Elsewhere").string()}, {"message", "   "}}),
              "Write a commit message first.");
    for (const auto& [days, reported] : std::vector<std::pair<Json, size_t>>{{400, 31}, {0, 1}, {"30", 7}}) {
        Json usage = ask("usage", {{"days", days}});
        EXPECT_EQ(usage["result"]["days"].size(), reported) << days.dump() << " " << usage.dump();
    }
}

TEST_F(PhoneSocketWords, StageCommitAndPushTellTheDesktop) {
    git.script("origin.git", "git init -q --bare");
    fs::path app = git.script("Work/app", "git init -q\necho a > a.txt\ngit add a.txt\ngit commit -q -m one\n"
                                          "git remote add origin '" +
                                              (git / "origin.git").string() +
                                              "'\ngit push -q -u origin main\necho b > a.txt");
    std::string repo = app.string();
    std::vector<std::string> many(501, "a.txt");
    EXPECT_EQ(error_of("stage", {{"repo", repo}, {"paths", many}}), "That is not a file of this repository.");
    EXPECT_EQ(ask("stage", {{"repo", repo}, {"paths", {"a.txt"}}})["result"], Json::object());
    Json committed = ask("commit", {{"repo", repo}, {"message", "from the phone"}, {"push", true}});
    EXPECT_TRUE(committed["result"]["said"].get<std::string>().starts_with("Committed and pushed "))
        << committed.dump();
    EXPECT_EQ(git.output(git / "origin.git", "git log -1 --format=%s main"), "from the phone");
    auto did = driver->wait_event("phone-did");
    ASSERT_TRUE(did);
    EXPECT_EQ(json_dump(*did), R"({"phone":"Pixel","what":"commit","detail":{"session":"","repo":")" + repo +
                                   R"(","action":"","push":true,"job":""}})");
    std::string log = read_text(data / "logs" / "tallowbrook.log");
    EXPECT_NE(log.find("phone: a commit was made from a phone, and pushed"), std::string::npos);
}

TEST_F(PhoneSocketWords, AStartIsRelayedToThePage) {
    fs::create_directories(work / "app");
    std::string cwd = (work / "app").string();
    long id = send("start", {{"cwd", cwd}, {"mode", "plan"}, {"model", "sonnet"}, {"prompt", "hi"}});
    auto request = driver->wait_event("phone-do");
    ASSERT_TRUE(request);
    EXPECT_EQ(json_dump(*request), R"({"id":1,"cmd":"start","args":{"cwd":")" + cwd +
                                       R"(","name":"","prompt":"hi","mode":"plan","model":"sonnet"}})");
    EXPECT_EQ(driver->ok("phone_done", {{"id", 1}, {"ok", true}, {"result", {{"session", "S"}}}}),
              Json(nullptr));
    EXPECT_EQ(reply(id)["result"], (Json{{"session", "S"}}));
    auto did = driver->wait_event("phone-did");
    ASSERT_TRUE(did);
    EXPECT_EQ((*did)["detail"]["session"], "S");
    EXPECT_EQ(driver->ok("phone_done", {{"id", 1}, {"ok", true}, {"result", 2}}), Json(nullptr)) << "late";

    id = send("rename", {{"session", "S"}, {"name", "x"}});
    ASSERT_TRUE(driver->wait_event("phone-do"));
    driver->ok("phone_done", {{"id", 2}, {"ok", false}, {"result", nullptr}});
    EXPECT_EQ(reply(id)["error"], "The computer could not do that.");
}

TEST_F(PhoneSocketWords, NobodyAnswersTheRelays) {
    std::vector<long> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(send("activity", Json::object()));
    long ninth = send("activity", Json::object());
    EXPECT_EQ(reply(ninth, 5s)["error"],
              "The computer is still busy with what this phone asked. Try again in a moment.");
    auto started = std::chrono::steady_clock::now();
    Json first = reply(ids[0], 40s);
    EXPECT_EQ(
        first["error"],
        "Tallowbrook on the computer is not answering. You can read, but not start or change sessions.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 20s);
}

} // namespace
