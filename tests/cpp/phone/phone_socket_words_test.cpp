// Phone words through a full phone's socket on the real program: the gateway passes them to the
// dispatcher, and this test plays the desktop page (it sees `phone-do` and answers `phone_done`).
#include "core/json.hpp"
#include "core/text.hpp"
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

// A test here begins with a newly paired phone of level full, sends numbered commands over its web
// socket and reads the replies that carry the same numbers. Words such as diff, stage and commit
// are answered by the program alone, while start, rename, activity and templates come out as an
// event on the driver and stay open until the test answers. For those the order is fixed: send,
// wait for the event, answer it, then read the reply; a blocking ask would wait for an answer that
// the same thread has yet to give. Files, git and the log are then checked for the effect.
constexpr const char* tailnet = "pc.tailnet.ts.net";

class PhoneSocketWords : public ::testing::Test {
protected:
    // The paths below are built from this member, so it has to be declared before them. Being
    // first, it is also destroyed last, after the process and the socket that use its folders.
    GitSandbox git;
    fs::path data = git / "data";
    fs::path work = git / "Work";
    uint16_t port = free_loopback_port();
    std::unique_ptr<DriverProcess> driver;
    std::unique_ptr<WsClient> phone;
    std::string phone_id;
    std::string cookie_value;
    long next_id = 1;
    std::vector<std::string> limits; // "TB_TEST_…=ms" for the application

    // Leaves a paired, connected phone, by steps that build on each other: gateway up, code
    // fetched, code traded for a cookie, level and workspace set, socket opened. When an ASSERT
    // fails here, gtest skips the test's body but still runs TearDown.
    void SetUp() override {
        fs::create_directories(work);
        std::vector<std::string> env = git.env();
        env.push_back("COMPUTERNAME=testbox");
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent");
        env.insert(env.end(), limits.begin(), limits.end());
        std::string code;
        // A test running beside this one can take the port between its pick and the gateway's bind,
        // and the gateway then stays off: the program starts again on another port.
        for (int attempt = 0; attempt < 5 && code.empty(); ++attempt) {
            // The port and the address reach the program through this file, so it is written anew
            // for each attempt, before the process starts.
            write_text(data / "phones.json", R"({"enabled":true,"port":)" + std::to_string(port) +
                                                 R"(,"address":"https://)" + tailnet + "\"}");
            driver = std::make_unique<DriverProcess>(env);
            driver->ready();
            // Asking for a pairing code also shows whether the gateway runs, since it hands out a
            // code only when it does.
            Json pairing = driver->call("phone_pair_start");
            if (pairing.value("ok", false)) {
                code = pairing["result"]["code"];
                break;
            }
            // This refusal alone is worth another port; a different error ends the set-up at once
            // and is not retried.
            ASSERT_EQ(pairing["error"], "Switch Phone access on first.") << pairing;
            driver.reset();
            port = free_loopback_port();
        }
        ASSERT_FALSE(code.empty()) << "the gateway never started";
        Json body = {{"code", code}, {"name", "Pixel"}};
        std::string text = json_dump(body);
        // The request goes to the picked port, while Host and Origin carry the configured name.
        // Content-Length counts the bytes of the dumped text, so that same string has to be the
        // body.
        HttpAnswer paired =
            raw_request(port, "POST /api/pair HTTP/1.1\r\nHost: " + std::string(tailnet) +
                                  "\r\nContent-Type: application/json\r\nOrigin: https://" + tailnet +
                                  "\r\nContent-Length: " + std::to_string(text.size()) +
                                  "\r\nConnection: close\r\n\r\n" + text);
        ASSERT_EQ(paired.status, 200) << paired.body;
        std::smatch cookie;
        ASSERT_TRUE(std::regex_search(paired.head, cookie, std::regex("tbp=([0-9a-f.]+)")));
        // The first 12 characters of the cookie's value are the id by which the driver's commands
        // know the phone; the socket needs the whole value.
        phone_id = cookie[1].str().substr(0, 12);
        driver->ok("phone_level", {{"id", phone_id}, {"level", "full"}});
        // Work becomes the one workspace root, so a repository beside it, such as Elsewhere,
        // counts as outside.
        driver->ok("phone_sessions", {{"list", Json::array()}, {"roots", {work.string()}}});
        cookie_value = cookie[1].str();
        connect();
    }

    // Opens the socket with the cookie from the pairing, which stays good after a change of level,
    // so set_level can call this again without pairing anew.
    void connect() {
        phone = std::make_unique<WsClient>(port, "Host: " + std::string(tailnet) + "\r\nOrigin: https://" +
                                                     tailnet + "\r\nCookie: tbp=" + cookie_value + "\r\n");
        ASSERT_EQ(phone->status(), 101);
        // A connection begins with these two messages. Taking them off here leaves replies and
        // later events for the tests to read.
        phone->next_text(); // hello
        phone->next_text(); // sessions
    }

    // A new level closes the phone's socket: it connects again.
    void set_level(const char* level) {
        driver->ok("phone_level", {{"id", phone_id}, {"level", level}});
        // Seeing the old socket end first shows that the change reached the live connection,
        // before connect replaces the client.
        ASSERT_TRUE(phone->ends_within(5s));
        connect();
    }

    // The phone goes first, so its socket is closed before the program ends. The driver is null
    // when all five starts in SetUp failed.
    void TearDown() override {
        phone.reset();
        if (driver)
            driver->finish();
    }

    // Returns without waiting, so a test can act as the page in between or keep several commands
    // open. The numbers run on across reconnects, so within a test no two commands share one.
    long send(const std::string& cmd, const Json& args) {
        long id = next_id++;
        phone->send_text(json_dump(Json{{"id", id}, {"cmd", cmd}, {"args", args}}));
        return id;
    }

    // The phone's reply to its command, passing over events.
    Json reply(long id, std::chrono::milliseconds wait = 20s) {
        // Messages with another id are dropped for good, replies to other open commands included,
        // so the reply that comes soonest has to be read first. Running out of time, or an empty
        // text from the socket, gives a null Json.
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

    // The default of true makes a reply without "ok" fail as well. EXPECT is used because gtest's
    // ASSERT macros need a function that returns void.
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
    // The path is refused for its form: a/../b would lead to b, inside the repository, and is
    // still turned down.
    EXPECT_EQ(error_of("diff", {{"repo", repo}, {"file", "a/../b"}}),
              "That is not a file of this repository.");
    // With the slash it is the same folder on disk, but the text has to equal the repository's
    // path as the program found it.
    EXPECT_EQ(error_of("diff", {{"repo", repo + "/"}, {"file", "a.txt"}}),
              "That is not a repository of your workspaces.");
    for (const char* action : {"reword", "Fetch"})
        EXPECT_EQ(error_of("git", {{"repo", repo}, {"action", action}}), "That cannot be done from a phone.");
    // Both arguments are bad here, a repository outside the roots and a message of blanks. The
    // answer names the message, so that is checked first, and blanks count as empty.
    EXPECT_EQ(error_of("commit", {{"repo", (git / "Elsewhere").string()}, {"message", "   "}}),
              "Write a commit message first.");
    // Days are held between 1 and 31: 400 gives 31 and 0 gives 1. The text "30" is not read as a
    // number, so the default of 7 applies.
    for (const auto& [days, reported] : std::vector<std::pair<Json, size_t>>{{400, 31}, {0, 1}, {"30", 7}}) {
        Json usage = ask("usage", {{"days", days}});
        EXPECT_EQ(usage["result"]["days"].size(), reported) << days.dump() << " " << usage.dump();
    }
}

TEST_F(PhoneSocketWords, StageCommitAndPushTellTheDesktop) {
    git.script("origin.git", "git init -q --bare");
    // The first push sets the upstream branch, which gives the phone's later push a target; the
    // last echo leaves a change to stage.
    fs::path app = git.script("Work/app", "git init -q\necho a > a.txt\ngit add a.txt\ngit commit -q -m one\n"
                                          "git remote add origin '" +
                                              (git / "origin.git").string() +
                                              "'\ngit push -q -u origin main\necho b > a.txt");
    std::string repo = app.string();
    // The same path passes when sent alone just below, so it is the list of 501 that is refused,
    // not the file.
    std::vector<std::string> many(501, "a.txt");
    EXPECT_EQ(error_of("stage", {{"repo", repo}, {"paths", many}}), "That is not a file of this repository.");
    EXPECT_EQ(ask("stage", {{"repo", repo}, {"paths", {"a.txt"}}})["result"], Json::object());
    Json committed = ask("commit", {{"repo", repo}, {"message", "from the phone"}, {"push", true}});
    EXPECT_TRUE(committed["result"]["said"].get<std::string>().starts_with("Committed and pushed "))
        << committed.dump();
    // Asking the bare repository proves that the commit arrived there, beyond what the reply says.
    EXPECT_EQ(git.output(git / "origin.git", "git log -1 --format=%s main"), "from the phone");
    auto did = driver->wait_event("phone-did");
    ASSERT_TRUE(did);
    // The event is compared as whole text, so its fields are fixed too: those that don't apply to
    // a commit, such as session and job, are present and empty.
    EXPECT_EQ(json_dump(*did), R"({"phone":"Pixel","what":"commit","detail":{"session":"","repo":")" + repo +
                                   R"(","action":"","push":true,"job":""}})");
    std::string log = read_text(data / "logs" / "tallowbrook.log");
    EXPECT_NE(log.find("phone: a commit was made from a phone, and pushed"), std::string::npos);
}

TEST_F(PhoneSocketWords, AStartIsRelayedToThePage) {
    // A plain folder is enough for a start; it need not be a repository.
    fs::create_directories(work / "app");
    std::string cwd = (work / "app").string();
    long id = send("start", {{"cwd", cwd}, {"mode", "plan"}, {"model", "sonnet"}, {"prompt", "hi"}});
    auto request = driver->wait_event("phone-do");
    ASSERT_TRUE(request);
    // The arguments are rebuilt before they are relayed: the name the phone left out arrives as an
    // empty text, and the order differs from the one sent.
    EXPECT_EQ(json_dump(*request), R"({"id":1,"cmd":"start","args":{"cwd":")" + cwd +
                                       R"(","name":"","prompt":"hi","mode":"plan","model":"sonnet"}})");
    EXPECT_EQ(driver->ok("phone_done", {{"id", 1}, {"ok", true}, {"result", {{"session", "S"}}}}),
              Json(nullptr));
    EXPECT_EQ(reply(id)["result"], (Json{{"session", "S"}}));
    auto did = driver->wait_event("phone-did");
    ASSERT_TRUE(did);
    EXPECT_EQ((*did)["detail"]["session"], "S");
    // Request 1 is already settled, so this second answer changes nothing and is still accepted
    // without an error.
    EXPECT_EQ(driver->ok("phone_done", {{"id", 1}, {"ok", true}, {"result", 2}}), Json(nullptr)) << "late";

    id = send("rename", {{"session", "S"}, {"name", "x"}});
    ASSERT_TRUE(driver->wait_event("phone-do"));
    // A failure without a text of its own reaches the phone as a general sentence. The id is 2
    // because relays are numbered in order and the start took 1.
    driver->ok("phone_done", {{"id", 2}, {"ok", false}, {"result", nullptr}});
    EXPECT_EQ(reply(id)["error"], "The computer could not do that.");
}

// The page has 5 s here to answer a relay, 25 s in the application.
class SilentPage : public PhoneSocketWords {
protected:
    // SetUp copies the limits into the program's environment, and gtest calls it after the
    // constructor, so this is the place to set them.
    SilentPage() { limits = {"TB_TEST_PHONE_PAGE_MS=5000"}; }
};

TEST_F(SilentPage, NobodyAnswersTheRelays) {
    auto started = std::chrono::steady_clock::now();
    std::vector<long> ids;
    // Eight requests may be open for one phone. None is answered, so all eight still count when
    // the ninth comes.
    for (int i = 0; i < 8; ++i)
        ids.push_back(send("activity", Json::object()));
    long ninth = send("activity", Json::object());
    // The ninth is read before the first: its refusal comes at once, and waiting for ids[0] first
    // would have thrown it away.
    EXPECT_EQ(reply(ninth, 5s)["error"],
              "The computer is still busy with what this phone asked. Try again in a moment.");
    Json first = reply(ids[0], 40s);
    EXPECT_EQ(
        first["error"],
        "Tallowbrook on the computer is not answering. You can read, but not start or change sessions.");
    // The lower bound shows that the first request really waited for its limit and was not refused
    // early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(PhoneSocketWords, PhotosFromAReplyPhone) {
    set_level("reply");
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    Json saved = ask("photo", {{"data", png}, {"session", "S"}});
    ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
    std::string path = saved["result"]["path"];
    EXPECT_EQ(fs::path(path).parent_path(), data / "phone-photos");
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("photo-[0-9]{13}\\.png")))
        << path;
    // The image is far smaller than 1 KB and is reported as 0, not rounded up to 1.
    EXPECT_EQ(saved["result"]["kb"], 0);
    EXPECT_EQ(read_text(path), base64_decode(png));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(data / "phone-photos"), 0700u);
    EXPECT_NE(
        read_text(data / "logs" / "tallowbrook.log").find("phone: a photo of 0 KB was put on this computer"),
        std::string::npos);
    EXPECT_EQ(error_of("photo", {{"data", "R0lGODlhAQABAAAAACw="}}),
              "That is not a photo (JPEG, PNG or WebP).");
    // Three leading bytes and 6291454 more make 6291457, one byte over 6 * 1024 * 1024. The JPEG
    // start makes the size the sole reason to refuse it.
    EXPECT_EQ(error_of("photo", {{"data", base64_encode("\xFF\xD8\xFF" + std::string(6291454, 'j'))}}),
              "The photo is too large (at most 6 MB).");

    set_level("view");
    EXPECT_EQ(
        error_of("photo", {{"data", png}}),
        "This phone is not allowed to do that. The level is chosen on the computer, in the Phone panel.");
}

TEST_F(PhoneSocketWords, AViewPhoneReadsEverySessionsChat) {
    set_level("view");
    std::string lines;
    // The prompts are numbered so that the reply shows which end of the chat was kept.
    for (int i = 0; i < 250; ++i)
        lines += R"({"type":"user","message":{"role":"user","content":"prompt )" + std::to_string(i) +
                 R"("},"timestamp":"2026-12-15T19:59:54.069Z","cwd":"/w"})" + "\n";
    // A job run's session is one like any other here.
    write_text(git / "home" / ".claude" / "projects" / "-w" / "run-1.jsonl", lines);
    // A limit of 1000 is cut to 200. Of prompts 0 to 249 the newest 200 stay, so the first one
    // returned is prompt 50, and "more" tells that older ones exist.
    Json chat = ask("chat", {{"session", "run-1"}, {"limit", 1000}});
    ASSERT_EQ(chat["result"]["msgs"].size(), 200u) << chat.dump().substr(0, 300);
    EXPECT_EQ(chat["result"]["msgs"][0].dump(),
              R"({"who":"you","ms":1797364794069,"text":"prompt 50","parts":[]})");
    EXPECT_EQ(chat["result"]["more"], true);
    // An unknown session and a name with an underscore, which the session rule refuses, both read
    // as an empty chat and not as an error.
    for (const char* session : {"nobody", "run_1"})
        EXPECT_EQ(ask("chat", {{"session", session}})["result"].dump(), R"({"msgs":[],"more":false})")
            << session;
}

TEST_F(PhoneSocketWords, TemplatesAndAStartFromOne) {
    fs::create_directories(work / "app");
    fs::create_directories(git / "outside");
    // The two templates differ in what matters here: one folder lies below Work, the other beside
    // it.
    Json templates = Json::array({{{"id", "in"},
                                   {"name", "Fix"},
                                   {"folder", (work / "app").string()},
                                   {"summary", "Fixes"},
                                   {"prompt", true}},
                                  {{"id", "out"},
                                   {"name", "Far"},
                                   {"folder", (git / "outside").string()},
                                   {"summary", "x"},
                                   {"prompt", false}}});
    // The page's answer to each relayed request, as the desktop page gives it with `phone_done`.
    auto page_answers = [&](const std::string& cmd, const Json& result) {
        // The id is taken from the event, since one command of the phone can cause two relays and
        // the two counts then drift apart.
        auto request = driver->wait_event("phone-do");
        ASSERT_TRUE(request);
        EXPECT_EQ((*request)["cmd"], cmd);
        driver->ok("phone_done", {{"id", (*request)["id"]}, {"ok", true}, {"result", result}});
    };

    long id = send("templates", Json::object());
    page_answers("templates", templates);
    // The template outside the workspaces is left out, and the folder of the other is not shown to
    // the phone.
    EXPECT_EQ(json_dump(reply(id)["result"]),
              R"([{"id":"in","name":"Fix","summary":"Fixes","prompt":true}])");

    // A start from a template first fetches the page's list to check the folder. This one is
    // refused at that point, so a single answer is enough.
    id = send("start", {{"template", "out"}, {"prompt", "go"}});
    page_answers("templates", templates);
    EXPECT_EQ(reply(id)["error"], "That template starts in a folder outside your workspaces.");

    id = send("start", {{"template", "in"}, {"prompt", "go"}});
    page_answers("templates", templates);
    // Once the folder has passed, the same command causes a second relay, the start itself, with
    // just the template's id and the prompt.
    auto start = driver->wait_event("phone-do");
    ASSERT_TRUE(start);
    EXPECT_EQ(json_dump((*start)["args"]), R"({"template":"in","prompt":"go"})");
    EXPECT_EQ((*start)["cmd"], "start");
    driver->ok("phone_done", {{"id", (*start)["id"]}, {"ok", true}, {"result", {{"session", "S"}}}});
    EXPECT_EQ(reply(id)["result"], (Json{{"session", "S"}}));
    auto did = driver->wait_event("phone-did");
    ASSERT_TRUE(did);
    EXPECT_EQ((*did)["what"], "start");
    EXPECT_EQ((*did)["detail"]["session"], "S");
    std::string log = read_text(data / "logs" / "tallowbrook.log");
    EXPECT_NE(log.find("phone: a session is started from a phone, by a template"), std::string::npos);
}

} // namespace
