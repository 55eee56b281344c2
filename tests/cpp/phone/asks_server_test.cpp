// The asks endpoint Claude Code's PermissionRequest hook posts to, found through session-hooks.json.
#include "core/json.hpp"
#include "support/driver.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class AsksServer : public ::testing::Test {
protected:
    void SetUp() override {
        driver.ready();
        Json hooks = json_parse(read_text(data / "session-hooks.json")).value();
        std::string url = hooks["hooks"]["PermissionRequest"][0]["hooks"][1]["url"];
        std::string rest = url.substr(std::string("http://127.0.0.1:").size());
        port = static_cast<uint16_t>(std::stoi(rest));
        path = rest.substr(rest.find('/'));
    }

    HttpAnswer post(const std::string& target, const std::string& body,
                    const std::string& type = "Content-Type: application/json\r\n") {
        return raw_request(port, http_request("POST", target, type + "X-Tallowbrook-Tab: t1\r\n", body));
    }

    TempDir home;
    fs::path data = home / "data";
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()}};
    uint16_t port = 0;
    std::string path;
};

TEST_F(AsksServer, NoPhoneCanAnswerSoEveryQuestionGetsTheEmptyObjectAtOnce) {
    const std::string question =
        R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash"})";
    HttpAnswer answer = post(path, question);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{}");
    EXPECT_EQ(post(path, R"({"hook_event_name":"Stop"})").body, "{}");
}

TEST_F(AsksServer, RefusesWrongTokensPathsMethodsAndBodies) {
    const std::string question = R"({"hook_event_name":"PermissionRequest"})";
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
    for (const auto& c : cases) {
        HttpAnswer answer = raw_request(port, c.request);
        EXPECT_EQ(answer.status, c.status) << c.request;
        if (c.status == 403) {
            EXPECT_EQ(answer.body, "");
        }
    }
    EXPECT_EQ(post(path, question).status, 200); // still serving
}

} // namespace
