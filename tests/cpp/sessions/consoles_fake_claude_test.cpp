// The stand-in `claude` keeps to the formats recorded from the real program: hook payloads, hook
// running (command and HTTP), the print-mode result and the transcript records.
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Fixtures come from the source tree, not the build folder. The version is part of the path, so a
// new recording means a new folder and a change here.
fs::path recorded(const std::string& name) {
    return source_dir() / "tests" / "fixtures" / "claude-code-2.1.328" / name;
}

// Claude Code's project folder name: every character but ASCII letters and digits becomes "-".
std::string folder_key(const std::string& path) {
    std::string key = path;
    // The cast keeps std::isalnum defined for bytes above 127. In the default C locale those bytes
    // are no letters, so a two-byte UTF-8 character turns into two dashes; "/tmp/x1/proj" becomes
    // "-tmp-x1-proj".
    for (char& c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '-';
    return key;
}

// Lines that do not parse are dropped silently, and a file that cannot be opened gives an empty
// list. Callers therefore have to check which records came, as a missing one raises no error here.
std::vector<Json> json_lines(const fs::path& path) {
    std::vector<Json> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (auto parsed = json_parse(line))
            lines.push_back(*parsed);
    return lines;
}

// Only the top level counts, and values are ignored. Comparing two results checks names and
// iteration order at once; nested objects need a call of their own.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (auto it = object.begin(); it != object.end(); ++it)
        names.push_back(it.key());
    return names;
}

// One HTTP exchange on 127.0.0.1: keeps the request, answers with `reply` as a JSON body.
class OneShotServer {
public:
    // The socket is bound and listening before the constructor returns, so a client may connect
    // before the thread reaches accept: the connection waits in the backlog.
    explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves the port at 0, which lets the system pick a free one; getsockname then
        // writes the chosen port back into `address`.
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because serve() uses the listener and the reply from its first moment on.
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting the listener down wakes a serve() still waiting in accept, so the join ends even
    // when no client ever came.
    ~OneShotServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    // Waits for the exchange to finish, so call it only where a client is sure to connect; with
    // none, the join does not return.
    std::string request() {
        thread_.join();
        // The destructor joins too, and joining a thread twice is an error; an empty thread in its
        // place keeps that join valid.
        thread_ = std::thread([] {});
        return request_;
    }

private:
    void serve() {
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        char buffer[4096];
        size_t body_length = 0;
        // A request may arrive in pieces, so reading goes on until the headers are complete and
        // the whole body they announce is there. The client keeps its side open while it waits for
        // the answer, so end of file cannot serve as the sign.
        for (;;) {
            ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request_.append(buffer, static_cast<size_t>(got));
            auto end = request_.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            // Header names are case-insensitive in HTTP, hence the lower-case copy; `request_`
            // itself stays as sent for the test's exact comparisons.
            auto header = to_lower_ascii(request_.substr(0, end));
            auto at = header.find("content-length:");
            // 15 is the length of "content-length:". std::stoul skips the space after it and stops
            // at the line's end, so "content-length: 42" gives 42.
            body_length = at == std::string::npos ? 0 : std::stoul(header.substr(at + 15));
            // The 4 covers the blank line's "\r\n\r\n": with the headers ending at 120 and a body
            // of 300, reading stops once 424 bytes are there.
            if (request_.size() >= end + 4 + body_length)
                break;
        }
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(reply_.size()) + "\r\nConnection: close\r\n\r\n" + reply_;
        (void)!::write(client, answer.data(), answer.size());
        ::close(client);
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    // Written by the serving thread without a lock; request() reads it only after joining that
    // thread.
    std::string request_;
    std::thread thread_;
};

struct FakeRun {
    // Stays -1 when the process could not be started, so a check for exit code 0 fails then too.
    int code = -1;
    std::string stdout_text;
};

FakeRun run_fake(const fs::path& cwd, const std::vector<std::string>& args,
                 const std::vector<std::string>& env_overrides) {
    SpawnOptions options;
    options.argv = {(source_dir() / "tests" / "fixtures" / "fake-claude").string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = cwd.string();
    auto env = current_environment();
    // Overrides go on top of the test's own environment. Each entry needs a "="; the split is at
    // the first one, so a value may hold more of them.
    for (const auto& entry : env_overrides) {
        auto equals = entry.find('=');
        env_set(env, entry.substr(0, equals), entry.substr(equals + 1));
    }
    options.env = env;
    options.capture_stdout = true;
    auto child = spawn_process(options);
    if (!child)
        return {};
    FakeRun run;
    char buffer[4096];
    ssize_t got;
    // Reads to the end of the output before waiting for the process: a child that fills the pipe
    // would block, and waiting first would then never end.
    while ((got = ::read(child->out.get(), buffer, sizeof buffer)) > 0)
        run.stdout_text.append(buffer, static_cast<size_t>(got));
    child->out.reset();
    run.code = wait_process(child->pid).code;
    return run;
}

Json command_hook(const std::string& command, int timeout = 5) {
    return {{"type", "command"}, {"command", command}, {"timeout", timeout}};
}

TEST(FakeClaude, PrintRunFiresTheRecordedHooksAndWritesTheRecordedShapes) {
    TempDir home;
    fs::path proj = home / "proj";
    fs::create_directories(proj);
    fs::path events_log = home / "events.jsonl";
    // A hook gets its payload on standard input, which `cat` appends; the `echo` ends the line, so
    // the log can be read back one JSON value per line.
    std::string logger = "cat >> '" + events_log.string() + "'; echo >> '" + events_log.string() + "'";

    OneShotServer asks(
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
    // The two headers try both spellings, "$NAME" and "${NAME}". HOME is set for the run but not
    // listed as allowed, so "${HOME}x" has to arrive as "x".
    Json http = {{"type", "http"},
                 {"url", "http://127.0.0.1:" + std::to_string(asks.port()) + "/ask/token"},
                 {"timeout", 30},
                 {"headers", {{"X-Tallowbrook-Tab", "$TALLOWBROOK_TAB"}, {"X-Other", "${HOME}x"}}},
                 {"allowedEnvVars", {"TALLOWBROOK_TAB"}}};
    Json hooks = Json::object();
    for (const char* event : {"SessionStart", "UserPromptSubmit", "Notification", "Stop", "SessionEnd"})
        hooks[event] = Json::array({{{"hooks", Json::array({command_hook(logger)})}}});
    for (const char* event : {"PreToolUse", "PostToolUse"})
        hooks[event] = Json::array({{{"hooks", Json::array({command_hook(logger)})}, {"matcher", "*"}}});
    // Both hooks belong to one event: the command logs the payload, the HTTP one supplies the
    // "allow" decision.
    hooks["PermissionRequest"] =
        Json::array({{{"hooks", Json::array({command_hook(logger), http})}, {"matcher", "*"}}});
    // A hook past its time is ended; the session goes on.
    hooks["Stop"][0]["hooks"].push_back(
        command_hook("sleep 30; echo late >> '" + events_log.string() + "'", 1));
    fs::path settings = home / "session-hooks.json";
    write_text(settings, json_pretty(Json{{"hooks", hooks}}));
    // The same hook in the user's settings runs once.
    write_text(
        home / ".claude" / "settings.json",
        json_pretty(Json{
            {"hooks", {{"SessionStart", Json::array({{{"hooks", Json::array({command_hook(logger)})}}})}}}}));

    auto started = std::chrono::steady_clock::now();
    FakeRun run = run_fake(proj,
                           {"-p", "ask write hello.txt", "--output-format", "json", "--permission-mode",
                            "acceptEdits", "--model", "claude-sonnet-4-5", "--settings", settings.string()},
                           {"HOME=" + home.path().string(), "TALLOWBROOK_TAB=tab-9", "PATH=/usr/bin:/bin"});
    // The Stop hook sleeps 30 seconds with a limit of 1, so ending within 15 shows that the run
    // did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(read_text(proj / "hello.txt"), "hello from the mock\n");

    // Hook payloads: the recorded events' keys in their order; the permission request in between.
    auto fired = json_lines(events_log);
    std::vector<std::string> names;
    for (const auto& event : fired)
        names.push_back(event.value("hook_event_name", ""));
    // The whole list is compared, so a hook run twice fails here as well. Notification is hooked
    // too but must not fire in this run.
    EXPECT_EQ(names, (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse",
                                               "PermissionRequest", "PostToolUse", "Stop", "SessionEnd"}));
    std::map<std::string, Json> by_name;
    for (const auto& event : fired)
        by_name[event.value("hook_event_name", "")] = event;
    // The session id comes from the first hook's payload; the transcript path built from it is
    // then expected in the recorded events and opened further down.
    std::string session = by_name["SessionStart"]["session_id"];
    fs::path transcript = home / ".claude" / "projects" / folder_key(proj.string()) / (session + ".jsonl");
    // The recording drives the loop: an event found only in our log is not compared here.
    for (const auto& real : json_lines(recorded("hook-events.jsonl"))) {
        std::string name = real["hook_event_name"];
        const Json& ours = by_name[name];
        EXPECT_EQ(keys(ours), keys(real)) << name;
        EXPECT_EQ(ours["transcript_path"], transcript.string()) << name;
        EXPECT_EQ(ours["cwd"], proj.string()) << name;
        if (real.contains("tool_input")) {
            EXPECT_EQ(keys(ours["tool_input"]), keys(real["tool_input"])) << name;
        }
        if (real.contains("tool_response")) {
            EXPECT_EQ(keys(ours["tool_response"]), keys(real["tool_response"])) << name;
        }
    }
    EXPECT_EQ(by_name["PreToolUse"]["tool_input"]["file_path"], (proj / "hello.txt").string());
    // Both hooks must name the same tool call, so that a listener can pair the two events.
    EXPECT_EQ(by_name["PostToolUse"]["tool_use_id"], by_name["PreToolUse"]["tool_use_id"]);
    EXPECT_EQ(read_text(events_log).find("late"), std::string::npos);

    // The HTTP hook: same body, only the allowed variable expanded.
    std::string request = asks.request();
    EXPECT_TRUE(request.starts_with("POST /ask/token HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("X-Tallowbrook-Tab: tab-9\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("X-Other: x\r\n"), std::string::npos) << request;
    auto body = json_parse(request.substr(request.find("\r\n\r\n") + 4));
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["hook_event_name"], "PermissionRequest");
    EXPECT_EQ((*body)["tool_name"], "Write");

    // The print-mode result.
    auto result = json_parse(trim(run.stdout_text));
    ASSERT_TRUE(result) << run.stdout_text;
    Json real_result = *json_parse(read_text(recorded("print-json-result.json")));
    EXPECT_EQ(keys(*result), keys(real_result));
    EXPECT_EQ(keys((*result)["usage"]), keys(real_result["usage"]));
    EXPECT_EQ((*result)["result"], "Done: the file is written.");
    // One id ties the printed result to the hook payloads and to the transcript's file name.
    EXPECT_EQ((*result)["session_id"], session);

    // The transcript: every recorded record shape appears with the same keys in the same order.
    auto shape = [](const Json& record) {
        // Names a record's kind by what decides its keys, such as "user prompt" or "assistant
        // tool_use". For an assistant only the first content block is looked at.
        std::string type = record.value("type", "");
        if (type == "user")
            return type + (record["message"]["content"].is_string() ? " prompt" : " tool_result");
        if (type == "assistant")
            return type + " " + record["message"]["content"][0]["type"].get<std::string>();
        if (type == "queue-operation")
            return type + " " + record.value("operation", "");
        return type;
    };
    // try_emplace keeps the first record of each kind; later ones of the same kind are not
    // compared.
    std::map<std::string, Json> ours;
    for (const auto& record : json_lines(transcript))
        ours.try_emplace(shape(record), record);
    for (const auto& real : json_lines(recorded("transcript-print-session.jsonl"))) {
        std::string kind = shape(real);
        ASSERT_TRUE(ours.contains(kind)) << kind;
        EXPECT_EQ(keys(ours[kind]), keys(real)) << kind;
        if (real.contains("message")) {
            EXPECT_EQ(keys(ours[kind]["message"]), keys(real["message"])) << kind;
        }
    }
    // Here the values must match, not just the keys. Index 4 is the fifth parsed line of the
    // recording, so the check depends on that file's order.
    EXPECT_EQ(ours["assistant tool_use"]["message"]["usage"],
              json_lines(recorded("transcript-print-session.jsonl"))[4]["message"]["usage"]);
}

TEST(FakeClaude, ABlockingPreToolUseHookStopsTheEdit) {
    TempDir home;
    fs::path proj = home / "proj";
    write_text(proj / "a.txt", "one two\n");
    // Exit code 2 is how a PreToolUse hook blocks a tool call; its standard error carries the
    // reason.
    Json hooks = {
        {"PreToolUse", Json::array({{{"hooks", Json::array({command_hook("echo no edits >&2; exit 2")})},
                                     {"matcher", "Edit|Write"}}})}};
    write_text(home / ".claude" / "settings.json", json_dump(Json{{"hooks", hooks}}));
    FakeRun run = run_fake(proj, {"-p", "edit a.txt one three"},
                           {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"});
    // A refused tool is no failed run: the process still exits with 0, and only the text tells of
    // the refusal.
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(read_text(proj / "a.txt"), "one two\n");
    EXPECT_EQ(trim(run.stdout_text), "The hook refused Edit.");

    // Same home and so the same blocking hook, but "Edit|Write" does not match Bash.
    FakeRun allowed =
        run_fake(proj, {"-p", "bash echo hi"}, {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"});
    EXPECT_EQ(trim(allowed.stdout_text), "Done: the command ran.") << "the matcher leaves Bash alone";
}

} // namespace
