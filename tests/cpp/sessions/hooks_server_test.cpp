// The hook server: through the real driver and the real client, and in-process where the test must
// play the hook-event worker.
#include "core/applog.hpp"
#include "core/events.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/process.hpp"
#include "sessions/hook_request.hpp"
#include "sessions/hookserver.hpp"
#include "support/driver.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Answer = HttpAnswer;

// Tests the hook server at three levels. HookServerThroughDriver starts the driver in a temp home,
// waits until it is ready, reads port and token from the endpoint file, then compares statuses,
// page events and log lines for requests sent raw or through the real client. HookServerInProcess
// starts the server inside the test and answers its worker channel itself, which lets the test
// choose how slow the worker is. The last tests pass parsed JSON straight to the functions that
// pick the touched file and trim payloads for the worker and the pages.
std::string post(const std::string& token_line, const std::string& body, const std::string& target = "/hook",
                 const std::string& method = "POST") {
    return http_request(method, target, token_line, body);
}

// A file that cannot be read becomes a failed result like one that cannot be parsed, and the check
// prints the text or the read error. An empty Endpoint is returned in that case, so the fixture
// can still finish its construction.
Endpoint read_endpoint(const fs::path& data) {
    auto text = read_file(data / "endpoint.json", 1 << 20);
    auto endpoint = text ? endpoint_parse(*text) : Result<Endpoint>(fail("none"));
    EXPECT_TRUE(endpoint.has_value()) << (text ? *text : text.error());
    return endpoint.value_or(Endpoint{});
}

std::vector<std::string> hook_log_lines(const fs::path& data) {
    std::vector<std::string> lines;
    // The seven characters skipped are the level with its spaces, so a returned line starts at
    // "hook". Two spaces are required after that word, which leaves out the "hook endpoint" line
    // written at the start.
    for (const auto& line : read_log_lines(data / "logs" / "tallowbrook.log"))
        if (auto at = line.find(" INFO  hook  "); at != std::string::npos)
            lines.push_back(line.substr(at + 7));
    return lines;
}

class HookServerThroughDriver : public ::testing::Test {
protected:
    TempDir home;
    fs::path data = home / "data";
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()}};
    // Members are initialised in the order they are declared, so the driver is already running
    // here. The comma operator first waits for its ready message and then reads the file; swapping
    // the two could read a file not yet written.
    Endpoint endpoint = (driver.ready(), read_endpoint(data));
    std::string token_line = "X-Tallowbrook-Token: " + endpoint.token + "\r\n";

    // The client gets the data folder but not the path of the endpoint file, so it has to find the
    // file by itself.
    int client(const std::string& input, const std::string& tab) {
        return run_hook_client(input, {"HOME=" + home.path().string(),
                                       "TALLOWBROOK_DATA_DIR=" + data.string(), "TALLOWBROOK_TAB=" + tab});
    }
};

TEST_F(HookServerThroughDriver, StopFromTheRealClientReachesThePagesAndTheLog) {
    EXPECT_TRUE(driver.ready()["startup_error"].is_null());
    std::string written = read_text(data / "endpoint.json");
    // The exact bytes are compared: key order, two-space indent and no newline at the end.
    EXPECT_EQ(written, "{\n  \"port\": " + std::to_string(endpoint.port) + ",\n  \"token\": \"" +
                           endpoint.token + "\",\n  \"pid\": " + std::to_string(driver.pid()) + "\n}");
    EXPECT_EQ(endpoint.token.size(), 32u);
    EXPECT_EQ(endpoint.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    struct stat metadata {};
    ASSERT_EQ(::stat((data / "endpoint.json").c_str(), &metadata), 0);
    // Only the owner may read or write the file, because it holds the token that admits a request.
    EXPECT_EQ(metadata.st_mode & 0777, 0600u);

    EXPECT_EQ(client(R"({"hook_event_name":"Stop","session_id":"s1","cwd":"/tmp"})", "t1"), 0);
    auto event = driver.wait_event("hook-event");
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(json_dump(*event),
              R"({"hook_event_name":"Stop","session_id":"s1","cwd":"/tmp","tb_tab":"t1"})");
    // The event name is padded to 16 characters and followed by a space, so "Stop" has 13 spaces
    // behind it.
    EXPECT_EQ(hook_log_lines(data), std::vector<std::string>{"hook  Stop             t1 cwd=/tmp"});
    auto log = read_text(data / "logs" / "tallowbrook.log");
    EXPECT_NE(log.find("INFO  hook endpoint 127.0.0.1:" + std::to_string(endpoint.port) + "\n"),
              std::string::npos);
    // The log names the address and port, but the token must not appear in it anywhere.
    EXPECT_EQ(log.find(endpoint.token), std::string::npos);
}

TEST_F(HookServerThroughDriver, RefusedRequestsLeaveNoTraceAndTheServerServing) {
    std::string wrong = "x-tallowbrook-token: " + std::string(32, '0') + "\r\n";
    // The two texts sit on either side of the nesting limit: 128 open brackets are accepted and
    // 129 are refused.
    std::string deep_ok = std::string(128, '[') + std::string(128, ']');
    std::string too_deep = std::string(129, '[') + std::string(129, ']');
    // The expected statuses show the order of the checks. A wrong method or path gives 404 even
    // without a token, a missing or wrong token then gives 403, and the body is judged last with
    // 400. Header names match in any case, and one right token is enough beside a wrong one.
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"GET with the token", post(token_line, "{}", "/hook", "GET"), 404},
        {"query string", post(token_line, "{}", "/hook?x=1"), 404},
        {"trailing slash", post(token_line, "{}", "/hook/"), 404},
        {"other path without token", post("", "{}", "/"), 404},
        {"no token", post("", "{}"), 403},
        {"wrong token", post(wrong, "{}"), 403},
        {"token with a prefix", post("X-Tallowbrook-Token: x" + endpoint.token + "\r\n", "{}"), 403},
        {"open brace", post(token_line, "{"), 400},
        {"invalid UTF-8", post(token_line, "\"\xff\""), 400},
        {"trailing text", post(token_line, "{} x"), 400},
        {"nested too deep", post(token_line, too_deep), 400},
        {"3 MiB string", post(token_line, "\"" + std::string(3 * 1024 * 1024, 'a') + "\""), 400},
        {"header name in lower case", post("x-TALLOWBROOK-token: " + endpoint.token + "\r\n", "[]"), 204},
        {"a wrong token beside the right one", post(wrong + token_line, deep_ok), 204},
    };
    int accepted = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(raw_request(endpoint.port, c.request).status, c.status) << c.what;
        accepted += c.status == 204;
    }
    // A plain request after all the refusals shows that none of them, the 3 MiB body included,
    // stopped the server.
    EXPECT_EQ(raw_request(endpoint.port, post(token_line, R"({"hook_event_name":"Stop"})")).status, 204);
    ++accepted;
    for (int i = 0; i < accepted; ++i)
        EXPECT_TRUE(driver.wait_event("hook-event").has_value());
    // Two cases of the table and the request after it are accepted, so three events and three log
    // lines are expected; a fourth line would come from a refused request.
    EXPECT_EQ(hook_log_lines(data).size(), static_cast<size_t>(accepted));
}

TEST_F(HookServerThroughDriver, LogLinesFollowTheFixedLayout) {
    std::string long_message(300, 'm');
    // The name is padded to 16 characters but never cut, as the 18 of PostToolUseFailure show. The
    // key is the first 8 characters of the tab, or of the session id marked "(external)" when the
    // tab is empty or missing. They are characters, not bytes: "s" and seven é are kept. The extra
    // fields come in a fixed order, source before reason, and values that are empty or not text
    // are left out.
    struct Case {
        std::string body;
        std::string line;
    } cases[] = {
        {"[]", "hook  " + std::string(16, ' ') + "  (external) cwd="}, // empty name, empty key
        {R"({"hook_event_name":"PostToolUseFailure","session_id":"abcdefghijkl","tb_tab":"tab-0001-xyz","cwd":"/p"})",
         "hook  PostToolUseFailure tab-0001 cwd=/p"},
        {R"({"hook_event_name":"Notification","session_id":"951b67c9-a865","tb_tab":"","cwd":"/p","message":")" +
             long_message + R"(","notification_type":"idle"})",
         "hook  Notification     951b67c9 (external) cwd=/p notification_type=idle message=" +
             long_message.substr(0, 120)},
        {R"({"hook_event_name":"PreToolUse","session_id":7,"tb_tab":"t","cwd":"/p","message":5,"reason":"","tool_name":"Edit"})",
         "hook  PreToolUse       t cwd=/p tool_name=Edit"},
        {R"({"hook_event_name":"SessionEnd","session_id":"s\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9","cwd":"/p","reason":"other","source":"x"})",
         "hook  SessionEnd       s\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 (external) cwd=/p source=x "
         "reason=other"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(raw_request(endpoint.port, post(token_line, c.body)).status, 204) << c.body;
        expected.push_back(c.line);
    }
    // The log is read without waiting, so each line has to be in the file by the time raw_request
    // returns. Comparing whole lists also checks the order.
    EXPECT_EQ(hook_log_lines(data), expected);
}

// Every event Claude Code 2.1.328 sent in a recorded session, through the real client: the pages get
// each payload as it came, key order kept, with the tab added at the end, less what no page reads
// (ids, durations, the written file's content, the tool's answer).
TEST_F(HookServerThroughDriver, RecordedClaudeCodeEventsArriveWithWhatThePagesRead) {
    fs::path fixture = source_dir() / "tests" / "fixtures" / "hooks" / "hook-events.jsonl";
    std::ifstream lines(fixture);
    ASSERT_TRUE(lines.good()) << fixture;
    std::vector<std::string> names;
    // One event is sent and awaited before the next line is read, so each event received is
    // compared with the payload it came from.
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        Json sent = json_parse(line).value();
        EXPECT_EQ(client(line, "tab-7"), 0);
        auto event = driver.wait_event("hook-event");
        ASSERT_TRUE(event.has_value());
        // None of the later steps reorders keys, so a new tb_tab stays last in the expected text.
        sent["tb_tab"] = "tab-7";
        for (const char* unread : {"source", "prompt_id", "tool_use_id", "duration_ms", "stop_hook_active",
                                   "last_assistant_message", "reason"})
            sent.erase(unread);
        if (sent.contains("tool_input"))
            sent["tool_input"].erase("content");
        // The key stays with an empty object as its value; the expected payload drops the tool's
        // answer but not the fact that there was one.
        if (sent.contains("tool_response"))
            sent["tool_response"] = Json::object();
        // Comparing the dumped text instead of the values makes a changed key order fail too.
        EXPECT_EQ(json_dump(*event), json_dump(sent));
        names.push_back(sent["hook_event_name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse",
                                               "PostToolUse", "Stop", "SessionEnd"}));
    auto logged = hook_log_lines(data);
    ASSERT_EQ(logged.size(), 6u);
    // The log is written from more than the pages receive: source and reason appear in these lines
    // although they were erased from the expected page payload above.
    EXPECT_EQ(logged[0], "hook  SessionStart     tab-7 cwd=/home/user/proj source=startup");
    EXPECT_EQ(logged[2], "hook  PreToolUse       tab-7 cwd=/home/user/proj tool_name=Write");
    EXPECT_EQ(logged[5], "hook  SessionEnd       tab-7 cwd=/home/user/proj reason=other");
}

TEST(HookServerStartup, AFailedStartIsAStartupErrorAndOneWarning) {
    TempDir home;
    // An ordinary file stands where the endpoint's folder would have to be, so creating that
    // folder fails.
    write_text(home / "file", "");
    fs::path data = home / "data";
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                          "TALLOWBROOK_ENDPOINT_FILE=" + (home / "file" / "endpoint.json").string()}};
    std::string error = driver.ready()["startup_error"].get<std::string>();
    // Only the step and the path are fixed; the text after the last colon is the system's and is
    // not compared.
    EXPECT_TRUE(error.starts_with("hook server: mkdir " + (home / "file").string() + ": ")) << error;
    auto lines = read_log_lines(data / "logs" / "tallowbrook.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(" WARN  hook endpoint failed: [\"" + error + "\"]")) << lines.back();
    // The driver still writes its session hooks file although the hook server did not start.
    EXPECT_TRUE(read_text(data / "session-hooks.json").starts_with("{"));
}

// Keeps each emitted event with its payload. The server emits from its own threads while the test
// reads, so both sides take the lock and the reader gets a copy.
class RecordingEmitter : public Emitter {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard guard(lock_);
        events_.push_back({std::string(event), payload});
    }
    std::vector<std::pair<std::string, Json>> events() {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<std::string, Json>> events_;
};

// The test plays the hook-event worker: it takes `worker_delay` over every message before replying.
class HookServerInProcess : public ::testing::Test {
protected:
    TempDir folder;
    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
    std::atomic<int> stops{0};
    std::mutex lock;
    std::vector<HookMessage> received;
    std::vector<std::string> asked;
    // Ten times the 400 ms the server waits for an answer, so the first test can tell a time-out
    // from a reply. It is atomic because a test changes it while the worker thread reads it once
    // per message.
    std::atomic<std::chrono::milliseconds> worker_delay{std::chrono::milliseconds(4000)};
    std::thread worker;
    Endpoint endpoint;

    void SetUp() override {
        auto [sender, receiver] = make_hook_channel();
        worker = std::thread([this, receiver = std::move(receiver)]() mutable {
            // Runs until receive gives nothing back. The receiver is moved into this thread, and
            // the sender goes to the server through its options below.
            while (auto message = receiver.receive()) {
                std::this_thread::sleep_for(worker_delay.load());
                // Only a message whose sender waits carries a reply; setting its value is what
                // releases that sender.
                if (message->reply)
                    message->reply->set_value();
                // Taken after the delay, not before it: the server's callback needs the same lock
                // to note what was asked, and would otherwise be held up for as long as the worker
                // sleeps.
                std::lock_guard guard(lock);
                received.push_back(std::move(*message));
            }
        });
        HookServerOptions options;
        // Neither of the two folders exists yet, so a successful start shows that the server
        // creates them.
        options.endpoint_path = folder / "not" / "yet" / "endpoint.json";
        options.worker = std::move(sender);
        options.emitter = emitter;
        options.asks_on_hook_event = [this](const Json& payload) {
            std::lock_guard guard(lock);
            asked.push_back(payload.value("hook_event_name", ""));
        };
        options.on_stop = [this](const Json&) { ++stops; };
        auto started = hook_server_start(std::move(options));
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs with an
        // empty endpoint.
        ASSERT_TRUE(started.has_value()) << started.error();
        endpoint = *started;
    }
    void TearDown() override { worker.detach(); } // the server, and so the channel, live on

    Answer send(const std::string& body) {
        return raw_request(endpoint.port, post("X-Tallowbrook-Token: " + endpoint.token + "\r\n", body));
    }
    size_t received_count() {
        std::lock_guard guard(lock);
        return received.size();
    }
};

TEST_F(HookServerInProcess, EditingPreToolUseWaitsForTheWorkerAtMostFourHundredMilliseconds) {
    EXPECT_EQ(read_endpoint(folder / "not" / "yet").port, endpoint.port);
    Answer edit = send(
        R"({"hook_event_name":"PreToolUse","tool_name":"Write","cwd":"/p","tool_input":{"file_path":"a.txt"}})");
    EXPECT_EQ(edit.status, 204);
    // The bound lies a little under the 400 ms of the wait, which leaves room for rounding in the
    // clocks.
    EXPECT_GE(edit.elapsed, 390ms);
    // A generous bound, still far below the worker's 4 s.
    EXPECT_LT(edit.elapsed, 2000ms) << "the answer waited for the slow worker";
    std::printf("editing PreToolUse answered after %lld ms (worker takes 4000 ms)\n",
                static_cast<long long>(edit.elapsed.count()));
    // The event reaches the pages only after the wait.
    auto events = emitter->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "hook-event");
    EXPECT_EQ(events[0].second["tool_name"], "Write");

    // Takes effect from the next message on. The first one has already read the old value and is
    // still in its sleep, which is why the loop below allows up to 1000 times 10 ms.
    worker_delay = 0ms;
    for (std::string body :
         {R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"ls"}})",
          R"({"hook_event_name":"PostToolUse","tool_name":"Edit","tool_input":{"file_path":"/a"}})",
          R"({"hook_event_name":"Stop"})", R"({"hook_event_name":"Stop"})"})
        EXPECT_EQ(send(body).status, 204);
    // The command's PreToolUse is nothing to the worker: it gets the other four.
    for (int i = 0; i < 1000 && (received_count() < 4 || stops < 2); ++i)
        std::this_thread::sleep_for(10ms);
    // The worker thread is still alive, so the lock is held while its results are read.
    std::lock_guard guard(lock);
    ASSERT_EQ(received.size(), 4u);
    // Just the first message, the PreToolUse of an editing tool, is one the server waits for. The
    // PostToolUse and both Stop events are handed over with no reply to give.
    EXPECT_TRUE(received[0].reply.has_value());
    for (size_t i = 1; i < received.size(); ++i)
        EXPECT_FALSE(received[i].reply.has_value()) << i;
    EXPECT_EQ(json_dump(received[0].payload["tool_input"]), R"({"file_path":"a.txt"})");
    EXPECT_EQ(stops.load(), 2);
    // This callback sees all five events, including the Bash command that was not passed to the
    // worker.
    EXPECT_EQ(asked, (std::vector<std::string>{"PreToolUse", "PreToolUse", "PostToolUse", "Stop", "Stop"}));
}

TEST(HookServerStart, ReportsTheStepThatFailed) {
    TempDir folder;
    write_text(folder / "file", "");
    auto [sender, receiver] = make_hook_channel();
    HookServerOptions options;
    options.endpoint_path = folder / "file" / "endpoint.json";
    // The sender is copied instead of moved, so the same options can be used for the second start
    // below.
    options.worker = sender;
    auto started = hook_server_start(options);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().rfind("mkdir " + (folder / "file").string() + ": ", 0), 0u) << started.error();

    // Here the parent folder is fine and the target itself is a folder, so the failure moves from
    // creating folders to writing the file, and the message must name that step.
    fs::create_directories(folder / "endpoint-is-a-folder");
    options.endpoint_path = folder / "endpoint-is-a-folder";
    started = hook_server_start(options);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().rfind("write " + (folder / "endpoint-is-a-folder").string() + ": ", 0), 0u)
        << started.error();
}

TEST(HookTouchedFile, NamesTheFileAnEditingToolIsAboutToChange) {
    // A relative path is joined to cwd, an absolute one replaces it, and with no cwd the path
    // stays relative. For NotebookEdit a textual file_path wins over notebook_path, while the
    // number 7 is passed over. An empty path joins to "/p/". Tool names are matched by exact case,
    // and input that is not an object names no file.
    struct Case {
        const char* payload;
        std::optional<std::string> path;
    } cases[] = {
        {R"({"tool_name":"Write","cwd":"/p","tool_input":{"file_path":"src/a.txt"}})", "/p/src/a.txt"},
        {R"({"tool_name":"Edit","cwd":"/p","tool_input":{"file_path":"/abs/b.txt"}})", "/abs/b.txt"},
        {R"({"tool_name":"MultiEdit","tool_input":{"file_path":"rel.txt"}})", "rel.txt"},
        {R"({"tool_name":"NotebookEdit","cwd":"/p","tool_input":{"notebook_path":"n.ipynb","file_path":"f.ipynb"}})",
         "/p/f.ipynb"},
        {R"({"tool_name":"NotebookEdit","cwd":"/p","tool_input":{"file_path":7,"notebook_path":"n.ipynb"}})",
         "/p/n.ipynb"},
        {R"({"tool_name":"Write","cwd":"/p","tool_input":{"file_path":""}})", "/p/"},
        {R"({"tool_name":"Write","cwd":"","tool_input":{"file_path":"x"}})", "x"},
        {R"({"tool_name":"Bash","cwd":"/p","tool_input":{"file_path":"a"}})", std::nullopt},
        {R"({"tool_name":"write","cwd":"/p","tool_input":{"file_path":"a"}})", std::nullopt},
        {R"({"tool_name":"Edit","cwd":"/p","tool_input":"a"})", std::nullopt},
        {R"({"tool_name":"Edit","cwd":"/p","tool_input":{}})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto path = hook_touched_file(json_parse(c.payload).value());
        EXPECT_EQ(path.has_value(), c.path.has_value()) << c.payload;
        // The values are compared only when both exist; a path on one side alone has already been
        // reported by the check above.
        if (path && c.path) {
            EXPECT_EQ(path->string(), *c.path) << c.payload;
        }
    }
}

TEST(HookWorkerPayload, KeepsWhatTheWorkerReadsOfTheEventsItHandles) {
    // Keys come out in a fixed order, not the event's: hook_event_name leads even where session_id
    // came first. Of the tool input only the path keys remain, so a file's content does not travel
    // to the worker. Bash, Notification and SessionStart give nothing, and neither does an editing
    // tool whose input is plain text.
    struct Case {
        const char* payload;
        const char* kept; // nullptr: nothing goes to the worker
    } cases[] = {
        {R"({"session_id":"s","tb_tab":"t","transcript_path":"/x.jsonl","cwd":"/p","permission_mode":"plan","hook_event_name":"UserPromptSubmit","prompt":"fix it\nplease"})",
         R"({"hook_event_name":"UserPromptSubmit","tb_tab":"t","session_id":"s","cwd":"/p","prompt":"fix it\nplease"})"},
        {R"({"session_id":"s","cwd":"/p","hook_event_name":"PreToolUse","tool_name":"Write","tool_input":{"file_path":"a.txt","content":"all of it"},"tool_use_id":"u"})",
         R"({"hook_event_name":"PreToolUse","session_id":"s","cwd":"/p","tool_name":"Write","tool_input":{"file_path":"a.txt"}})"},
        {R"({"session_id":"s","hook_event_name":"PostToolUse","tool_name":"NotebookEdit","tool_input":{"notebook_path":"n.ipynb","new_source":"x"},"tool_response":{"ok":true}})",
         R"({"hook_event_name":"PostToolUse","session_id":"s","tool_name":"NotebookEdit","tool_input":{"notebook_path":"n.ipynb"}})"},
        {R"({"session_id":"s","hook_event_name":"Stop","stop_hook_active":false,"last_assistant_message":"done"})",
         R"({"hook_event_name":"Stop","session_id":"s"})"},
        {R"({"tb_tab":"t","hook_event_name":"SessionEnd","reason":"exit"})",
         R"({"hook_event_name":"SessionEnd","tb_tab":"t"})"},
        {R"({"session_id":"s","hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":{"command":"ls"},"tool_response":{"stdout":"a lot"}})",
         nullptr},
        {R"({"session_id":"s","hook_event_name":"PreToolUse","tool_name":"Edit","tool_input":"a.txt"})",
         nullptr},
        {R"({"session_id":"s","hook_event_name":"Notification","message":"Claude needs your permission"})",
         nullptr},
        {R"({"session_id":"s","hook_event_name":"SessionStart","source":"startup"})", nullptr},
        {R"({"session_id":"s"})", nullptr},
        {R"([1])", nullptr},
    };
    for (const auto& c : cases) {
        auto kept = hook_worker_payload(json_parse(c.payload).value());
        // A missing result must match nullptr in the table, which is different from an empty
        // object: nothing at all is sent to the worker.
        EXPECT_EQ(kept.has_value(), c.kept != nullptr) << c.payload;
        if (kept && c.kept) {
            EXPECT_EQ(json_dump(*kept), c.kept) << c.payload;
        }
    }
}

TEST(HookPagePayload, KeepsWhatThePagesReadInTheEventsOrder) {
    // Unlike the worker's payload, this one keeps the event's own key order and covers events of
    // any name. Trimming goes one level down: a command keeps run_in_background but loses its
    // description, and the tool's answer keeps just backgroundTaskId. A prompt is kept at the top
    // level but dropped inside the WebFetch input. Tool input or an answer that is not an object
    // passes unchanged.
    struct Case {
        const char* payload;
        const char* kept;
    } cases[] = {
        {R"({"tb_tab":"t","session_id":"s","hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":{"command":"make","description":"Build","run_in_background":true},"tool_response":{"stdout":"a lot","stderr":"","backgroundTaskId":"b1"},"tool_use_id":"u"})",
         R"({"tb_tab":"t","session_id":"s","hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":{"command":"make","run_in_background":true},"tool_response":{"backgroundTaskId":"b1"}})"},
        {R"({"session_id":"s","transcript_path":"/x.jsonl","cwd":"/p","permission_mode":"acceptEdits","hook_event_name":"PreToolUse","tool_name":"Write","tool_input":{"file_path":"a.txt","content":"all of it"}})",
         R"({"session_id":"s","transcript_path":"/x.jsonl","cwd":"/p","permission_mode":"acceptEdits","hook_event_name":"PreToolUse","tool_name":"Write","tool_input":{"file_path":"a.txt"}})"},
        {R"({"hook_event_name":"PreToolUse","tool_name":"WebFetch","tool_input":{"url":"https://a.example","prompt":"sum it up"}})",
         R"({"hook_event_name":"PreToolUse","tool_name":"WebFetch","tool_input":{"url":"https://a.example"}})"},
        {R"({"hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Which?","options":["a","b"]}]}})",
         R"({"hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Which?","options":["a","b"]}]}})"},
        {R"({"hook_event_name":"UserPromptSubmit","prompt_id":"p","prompt":"fix it\nplease"})",
         R"({"hook_event_name":"UserPromptSubmit","prompt":"fix it\nplease"})"},
        {R"({"hook_event_name":"Notification","message":"Claude is waiting for your input","notification_type":"idle_prompt"})",
         R"({"hook_event_name":"Notification","message":"Claude is waiting for your input","notification_type":"idle_prompt"})"},
        {R"({"hook_event_name":"Stop","stop_hook_active":false,"last_assistant_message":"done","background_tasks":[{"id":"b1","status":"running","command":"make"}],"session_crons":[{"cron":"0 * * * *"}]})",
         R"({"hook_event_name":"Stop","background_tasks":[{"id":"b1","status":"running","command":"make"}],"session_crons":[{"cron":"0 * * * *"}]})"},
        {R"({"hook_event_name":"SessionStart","source":"startup","model":"m"})",
         R"({"hook_event_name":"SessionStart"})"},
        {R"({"hook_event_name":"PreToolUse","tool_name":"Edit","tool_input":"a.txt","tool_response":[1]})",
         R"({"hook_event_name":"PreToolUse","tool_name":"Edit","tool_input":"a.txt","tool_response":[1]})"},
        {R"([1])", R"({})"},
        {R"("Stop")", R"({})"},
    };
    // There is a result for each payload, so no check for absence is needed: an array or a bare
    // string gives an empty object.
    for (const auto& c : cases)
        EXPECT_EQ(json_dump(hook_page_payload(json_parse(c.payload).value())), c.kept) << c.payload;
}

} // namespace
