#pragma once

#include "core/json.hpp"
#include "support/dirs.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Runs build/tb-driver as a child process and speaks its JSON-lines protocol.
class DriverProcess {
public:
    // `env` entries ("NAME=value") are added to (or replace in) this process's environment;
    // "NAME=" with `unset_names` removes them.
    explicit DriverProcess(std::vector<std::string> env = {}, std::vector<std::string> unset_names = {},
                           std::vector<std::string> args = {});
    ~DriverProcess();

    // The ready line ({"ready": true, "startup_error": ...}); waits for it.
    const Json& ready();

    // Calls a command and waits for its answer line: {"id", "ok", "result"|"error"}.
    Json call(const std::string& command, const Json& args = Json::object(),
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Sends a call without waiting for its answer; its id.
    long post(const std::string& command, const Json& args = Json::object());
    // The answer line of a posted call; waits for it (an empty object on time-out).
    Json answer(long id, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Result of a call that must succeed, error text of one that must fail (test failure otherwise).
    Json ok(const std::string& command, const Json& args = Json::object());
    std::string error(const std::string& command, const Json& args = Json::object());

    // Waits for the next event of that name not yet taken; none on time-out.
    std::optional<Json> wait_event(const std::string& name,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every event of that name seen so far (taken or not).
    std::vector<Json> events(const std::string& name);

    // Closes stdin and waits for the exit code.
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    pid_t pid() const { return pid_; }

private:
    void read_loop();
    void send(const Json& line);

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Json> ready_;
    std::map<long, Json> answers_;
    std::vector<Json> all_events_;
    std::map<std::string, size_t> taken_;
    long next_id_ = 1;
    bool closed_ = false;
    std::optional<int> exit_code_;
};

// Runs the real `tallowbrook --hook` with `input` on stdin and `env` ("NAME=value", added to this
// process's environment) and waits for it; its exit code, -1 when it could not start.
int run_hook_client(const std::string& input, const std::vector<std::string>& env);

// The version CMakeLists.txt gives the project: the program's one version.
std::string project_version();
