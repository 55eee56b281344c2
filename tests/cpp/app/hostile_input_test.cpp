// The application as an attacker on the same machine meets it: a flood of idle connections, huge
// bodies, ill-typed arguments for every command, a data folder made by someone else, planted links.
#include "app/dispatch.hpp"
#include "core/applog.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "sessions/hook_endpoint.hpp"
#include "support/driver.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string many_keys(size_t count) {
    std::string text = "{\"hook_event_name\":\"PermissionRequest\"";
    for (size_t i = 0; i < count; ++i)
        text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        driver.ready();
        Endpoint endpoint = endpoint_parse(read_text(data / "endpoint.json")).value();
        hook_port = endpoint.port;
        hook_token = endpoint.token;
        Json hooks = json_parse(read_text(data / "session-hooks.json")).value();
        std::string url = hooks["hooks"]["PermissionRequest"][0]["hooks"][1]["url"];
        std::string rest = url.substr(std::string("http://127.0.0.1:").size());
        asks_port = static_cast<uint16_t>(std::stoi(rest));
        asks_path = rest.substr(rest.find('/'));
    }

    HttpAnswer ask(const std::string& path, const std::string& body) {
        return raw_request(asks_port, http_request("POST", path, "Content-Type: application/json\r\n", body));
    }
    HttpAnswer hook(const std::string& body) {
        return raw_request(
            hook_port, http_request("POST", "/hook", "X-Tallowbrook-Token: " + hook_token + "\r\n", body));
    }

    TempDir home;
    fs::path data = home / "data";
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()}};
    uint16_t hook_port = 0, asks_port = 0;
    std::string hook_token, asks_path;
};

TEST_F(HostileInput, TwoThousandIdleConnectionsNeitherStarveNorStay) {
    std::vector<int> idle;
    for (int i = 0; i < 2000; ++i) {
        idle.push_back(connect_loopback(asks_port));
        idle.push_back(connect_loopback(hook_port));
    }
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    HttpAnswer asked = ask(asks_path, R"({"hook_event_name":"PermissionRequest"})");
    EXPECT_EQ(asked.status, 200);
    EXPECT_EQ(asked.body, "{}");
    EXPECT_LT(asked.elapsed, 5s);
    HttpAnswer hooked = hook(R"({"hook_event_name":"Notification","session_id":"s"})");
    EXPECT_EQ(hooked.status, 204);
    EXPECT_LT(hooked.elapsed, 5s);
    // The newest idle ones are still held; the read deadline (5 s hook, 10 s asks) closes them.
    EXPECT_TRUE(closed_within(idle[idle.size() - 1], 20s));
    EXPECT_TRUE(closed_within(idle[idle.size() - 2], 20s));
    for (int fd : idle)
        ::close(fd);
    EXPECT_EQ(ask(asks_path, "{}").status, 200);
}

TEST_F(HostileInput, AHugeBodyIsJudgedByItsHeadOrParsedInLinearTime) {
    std::string body = many_keys(100000);
    // A wrong token is refused from the head alone: the answer comes though the body is never sent.
    int fd = connect_loopback(asks_port);
    std::string head = "POST /ask/" + std::string(32, '0') +
                       " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    char reply[64] = {};
    pollfd watched{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&watched, 1, 5000), 1);
    ::recv(fd, reply, sizeof reply - 1, 0);
    ::close(fd);
    EXPECT_TRUE(std::string(reply).starts_with("HTTP/1.1 403 ")) << reply;
    // Sent whole with a wrong token it is refused as fast.
    EXPECT_EQ(ask("/ask/" + std::string(32, '0'), body).status, 403);
    // With the right credentials the bounded parser refuses so many keys. The bound tells a parse
    // that grows with the keys from one that grows with their square (hours for 100,000 keys), not
    // speed: a sanitizer build on a loaded machine takes seconds.
    HttpAnswer asked = ask(asks_path, body);
    EXPECT_EQ(asked.status, 400);
    EXPECT_LT(asked.elapsed, 30s);
    HttpAnswer hooked = hook(body);
    EXPECT_EQ(hooked.status, 400);
    EXPECT_LT(hooked.elapsed, 30s);
    EXPECT_EQ(hook(std::string(100000, '[') + std::string(100000, ']')).status, 400);
    EXPECT_EQ(hook(R"({"hook_event_name":"Stop","session_id":"s"})").status, 204);
}

// A body is one JSON value and white space; a NUL byte is no end of the text.
TEST_F(HostileInput, AHookBodyWithAnythingButWhiteSpaceAfterItsValueIsRefused) {
    using namespace std::string_literals;
    const std::pair<std::string, int> cases[] = {
        {"{}\0"s, 400},
        {"{}\0\0\0"s, 400},
        {"{}\0{\"x\":1}"s, 400},
        {"{} x"s, 400},
        {"{\"a\":\"b\0\"}"s, 400},
        {"{} \t\r\n"s, 204},
        {"\n{\"session_id\":\"s\"}\n"s, 204},
    };
    for (const auto& [body, status] : cases)
        EXPECT_EQ(hook(body).status, status) << json_dump(body);
    EXPECT_EQ(ask(asks_path, "{}\0"s).status, 400);
}

// Every command with arguments of the wrong shape answers, and the application keeps answering.
TEST_F(HostileInput, EveryCommandAnswersIllTypedArgumentsWithAnError) {
    const char* keys[] = {"id",      "cwd",      "args",     "cols",    "rows",  "data",  "repo",   "file",
                          "staged",  "ignoreWs", "name",     "value",   "path",  "level", "msg",    "enable",
                          "enabled", "keepDays", "critical", "tooltip", "title", "body",  "session"};
    auto every_key = [&](const Json& value) {
        Json args = Json::object();
        for (const char* key : keys)
            args[key] = value;
        return args;
    };
    const Json shapes[] = {Json::object(), Json::array(), every_key(5), every_key(Json::array()),
                           every_key(Json::object())};
    for (const Command& command : command_table()) {
        if (command.name == "quit_app")
            continue;
        for (const Json& args : shapes) {
            Json answer = driver.call(std::string(command.name), args);
            ASSERT_TRUE(answer.contains("ok")) << command.name << " " << args.dump();
            if (!answer["ok"].get<bool>()) {
                EXPECT_FALSE(answer["error"].get<std::string>().starts_with("internal error"))
                    << command.name << ": " << answer["error"];
            }
        }
        ASSERT_TRUE(driver.call("app_info")["ok"].get<bool>()) << "after " << command.name;
    }
    EXPECT_EQ(driver.error("toast", {{"title", 5}, {"body", "b"}}),
              "invalid args `title` for command `toast`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(driver.finish(), 0);
}

TEST_F(HostileInput, PlantedLinksAreNotWrittenThrough) {
    fs::path victim = home / "victim";
    write_text(victim, "victim's own");
    fs::create_symlink(victim, data / "state.json.tmp");
    driver.ok("store_save", {{"value", {{"a", 1}}}});
    EXPECT_EQ(read_text(victim), "victim's own");
    EXPECT_EQ(json_parse(read_text(data / "state.json")).value(), (Json{{"a", 1}}));
    EXPECT_EQ(driver.finish(), 0);

    // The log opens only a file of its own.
    fs::remove(data / "logs" / "tallowbrook.log");
    fs::create_symlink(victim, data / "logs" / "tallowbrook.log");
    DriverProcess again({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()});
    std::string error = again.ready()["startup_error"].get<std::string>();
    EXPECT_NE(error.find("log file: Too many levels of symbolic links (os error 40)"), std::string::npos)
        << error;
    EXPECT_EQ(read_text(victim), "victim's own");
    EXPECT_EQ(again.finish(), 0);

    // Nor does it go into a folder that a link in place of the log folder names.
    fs::path elsewhere = home / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(data / "logs");
    fs::create_symlink(elsewhere, data / "logs");
    DriverProcess third({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()});
    error = third.ready()["startup_error"].get<std::string>();
    EXPECT_NE(error.find("log file: folder " + (data / "logs").string() +
                         ": it is a symbolic link, which is not followed"),
              std::string::npos)
        << error;
    third.ok("app_info");
    EXPECT_EQ(third.finish(), 0);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // A log folder of ours that is open to others is closed before anything is written in it.
    fs::remove(data / "logs");
    fs::create_directories(data / "logs");
    ::chmod((data / "logs").c_str(), 0777);
    DriverProcess fourth({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()});
    EXPECT_TRUE(fourth.ready()["startup_error"].is_null()) << fourth.ready().dump();
    EXPECT_EQ(fs::status(data / "logs").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fourth.finish(), 0);
}

TEST(DataFolder, OneMadeByAnotherUserIsNeverUsed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    TempDir home;
    fs::path theirs = home / "theirs";
    fs::create_directories(theirs);
    fs::path victim = home / "their-endpoint";
    write_text(victim, "theirs");
    fs::create_symlink(victim, theirs / "endpoint.json");
    ASSERT_EQ(::chown(theirs.c_str(), 4321, 4321), 0);
    ::chmod(theirs.c_str(), 0777);

    DriverProcess driver({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + theirs.string()});
    std::string error = driver.ready()["startup_error"].get<std::string>();
    EXPECT_TRUE(error.starts_with("data folder " + theirs.string() +
                                  " refused: it belongs to another user (uid 4321); this run uses "))
        << error;
    fs::path used = driver.ok("app_info")["data_dir"].get<std::string>();
    EXPECT_NE(used, theirs);
    EXPECT_TRUE(fs::exists(used / "endpoint.json"));
    EXPECT_EQ(read_text(victim), "theirs");
    EXPECT_FALSE(fs::exists(theirs / "session-hooks.json"));
    EXPECT_EQ(driver.finish(), 0);
    fs::remove_all(used);
}

// A store file of the data folder that is a link to an endless file, or a FIFO, is not read: the
// application comes up, the pages' state loads as none, and the commands answer.
TEST(HostileDataFolder, StoreFilesThatNeverEndAreNotRead) {
    for (const char* name : {"state.json", "phones.json", "jobs.json", "edits.json"}) {
        for (bool fifo : {false, true}) {
            TempDir home;
            fs::path data = home / "data";
            fs::create_directories(data);
            if (fifo)
                ASSERT_EQ(::mkfifo((data / name).c_str(), 0600), 0);
            else
                fs::create_symlink("/dev/zero", data / name);
            DriverProcess driver({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()});
            ASSERT_TRUE(driver.ready().contains("ready")) << name << (fifo ? " FIFO" : " link");
            Json loaded = driver.call("store_load");
            EXPECT_EQ(loaded.value("result", Json("no answer")), Json(nullptr)) << name;
            EXPECT_TRUE(driver.call("jobs_list").value("ok", false)) << name;
            EXPECT_EQ(driver.finish(), 0) << name;
        }
    }
}

// A FIFO where the log goes would hold its open, and the start with it, until something read it: it
// is refused at once, the start says why, and the program answers.
TEST(HostileDataFolder, ALogThatIsAFifoDoesNotHoldTheStart) {
    TempDir home;
    fs::path data = home / "data";
    fs::create_directories(data / "logs");
    ASSERT_EQ(::mkfifo((data / "logs" / "tallowbrook.log").c_str(), 0600), 0);
    DriverProcess driver({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()});
    const Json& ready = driver.ready();
    ASSERT_TRUE(ready.contains("ready"));
    EXPECT_NE(
        ready.value("startup_error", Json("")).dump().find("log file: tallowbrook.log is not a regular file"),
        std::string::npos)
        << ready.dump();
    EXPECT_TRUE(driver.call("app_info").value("ok", false));
    EXPECT_EQ(driver.finish(), 0);
}

TEST(Dispatcher, AThrowingHandlerIsAnInternalErrorAndLogged) {
    TempDir dir;
    ASSERT_TRUE(applog_open(dir / "test.log"));
    static const Command table[] = {
        {"throws_now", CommandKind::Sync,
         [](const Json&) -> Result<Json> { throw std::runtime_error("handler broke"); }},
        {"throws_later", CommandKind::Async,
         [](const Json& args) -> Result<Json> { return Json(args.at("missing")); }},
    };
    Runtime runtime(1, 1);
    Dispatcher dispatcher(table, runtime);
    std::promise<Result<ReplyValue>> now, later;
    ASSERT_TRUE(
        dispatcher.dispatch("throws_now", Json::object(), [&](Result<ReplyValue> r) { now.set_value(r); }));
    ASSERT_TRUE(dispatcher.dispatch("throws_later", Json::object(),
                                    [&](Result<ReplyValue> r) { later.set_value(r); }));
    EXPECT_EQ(now.get_future().get().error(), "internal error: handler broke");
    std::string late = later.get_future().get().error();
    EXPECT_TRUE(late.starts_with("internal error: [json.exception.out_of_range.403]")) << late;
    runtime.stop();
    auto lines = read_log_lines(dir / "test.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("ERROR command throws_now failed: handler broke"), std::string::npos) << lines[0];
    applog_close_for_test();
}

} // namespace
