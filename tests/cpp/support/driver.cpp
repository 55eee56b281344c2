/*
 * Runs tb-driver as a child process and exchanges JSON lines with it over its stdin and stdout. A
 * request gets a number and is written by the calling thread, while a reader thread sorts the
 * output into the ready line, events and answers by number. Both sides share these under one lock,
 * and each line that arrives wakes the waiting callers. Closing stdin asks the child to exit; if
 * its exit code was never collected, the destructor kills it.
 */
#include "support/driver.hpp"

#include "core/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string project_version() {
    std::ifstream file(source_dir() / "CMakeLists.txt");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string marker = "project(tallowbrook VERSION ";
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return "";
    at += marker.size();
    // Takes the text up to the next blank: "VERSION 1.2.3 LANGUAGES" gives "1.2.3".
    return text.substr(at, text.find(' ', at) - at);
}

DriverProcess::DriverProcess(std::vector<std::string> env, std::vector<std::string> unset_names,
                             std::vector<std::string> args) {
    std::vector<std::string> child_env = current_environment();
    // The "=" in the comparison keeps other names with the same beginning. Removal comes before
    // the additions below, so a name in both lists ends up set.
    for (const auto& name : unset_names)
        std::erase_if(child_env, [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
    for (const auto& entry : env) {
        // Splits at the first "=", so a value may contain more of them.
        auto equals = entry.find('=');
        env_set(child_env, entry.substr(0, equals), entry.substr(equals + 1));
    }
    SpawnOptions options;
    options.argv = {(build_dir() / "tb-driver").string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = child_env;
    options.stdin_pipe = true;
    options.capture_stdout = true;
    auto child = spawn_process(options);
    if (!child) {
        ADD_FAILURE() << "cannot start tb-driver: " << child.error();
        return;
    }
    pid_ = child->pid;
    stdin_fd_ = child->stdin_fd;
    stdout_fd_ = child->stdout_fd;
    // Started last, because the thread reads from stdout_fd_ at once.
    reader_ = std::thread([this] { read_loop(); });
}

DriverProcess::~DriverProcess() {
    // Once the exit code is known the process has been waited for and its number may belong to
    // another one, so nothing is killed then. Otherwise the signal goes to the process group as
    // well as to the child.
    if (pid_ > 0 && !exit_code_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        wait_process(pid_);
    }
    if (stdin_fd_ >= 0)
        ::close(stdin_fd_);
    // The thread ends when the read reports the end of output. It must be joined before stdout_fd_
    // is closed, as it still uses that descriptor.
    if (reader_.joinable())
        reader_.join();
    if (stdout_fd_ >= 0)
        ::close(stdout_fd_);
}

void DriverProcess::read_loop() {
    // Holds the beginning of a line whose rest has not arrived; one read may bring several lines
    // or only part of one.
    std::string pending;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t start = 0;
        for (size_t newline; (newline = pending.find('\n', start)) != std::string::npos;
             start = newline + 1) {
            auto line = json_parse(std::string_view(pending).substr(start, newline - start));
            // Output that is not JSON is skipped, so stray text does not disturb the exchange.
            if (!line)
                continue;
            std::lock_guard guard(lock_);
            if (line->contains("ready"))
                ready_ = *line;
            else if (line->contains("event"))
                all_events_.push_back(*line);
            else if (line->contains("id") && (*line)["id"].is_number())
                answers_[(*line)["id"].get<long>()] = *line;
            changed_.notify_all();
        }
        pending.erase(0, start);
    }
    std::lock_guard guard(lock_);
    // Set once no more output can come, so that waiting callers return at once and do not sit out
    // their timeouts.
    closed_ = true;
    changed_.notify_all();
}

const Json& DriverProcess::ready() {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(20), [&] { return ready_.has_value() || closed_; });
    // Static because the function returns a reference, which must stay valid after the return.
    static const Json missing = Json::object();
    if (!ready_) {
        ADD_FAILURE() << "tb-driver never said it was ready";
        return missing;
    }
    return *ready_;
}

void DriverProcess::send(const Json& line) {
    std::string text = json_dump(line) + "\n";
    const char* data = text.data();
    size_t left = text.size();
    // A pipe may take only part of the text, so the rest is written in further rounds. A failed
    // write returns silently and shows up later as a missing answer.
    while (left > 0) {
        ssize_t put = ::write(stdin_fd_, data, left);
        if (put <= 0)
            return;
        data += put;
        left -= static_cast<size_t>(put);
    }
}

long DriverProcess::post(const std::string& command, const Json& args) {
    // Has to come before the lock below is taken, because ready() takes the same one.
    ready();
    long id;
    {
        // Held only for the number: a write can block, and the reader needs this lock to go on
        // emptying the child's output.
        std::lock_guard guard(lock_);
        id = next_id_++;
    }
    Json line = Json::object();
    line["id"] = id;
    line["cmd"] = command;
    line["args"] = args;
    send(line);
    return id;
}

Json DriverProcess::answer(long id, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, timeout, [&] { return answers_.count(id) > 0 || closed_; });
    // An empty object stands for a timeout or a closed driver. Answers stay in the map, so the
    // same id can be asked for again.
    if (!answers_.count(id))
        return Json::object();
    return answers_[id];
}

Json DriverProcess::call(const std::string& command, const Json& args, std::chrono::milliseconds timeout) {
    Json answered = answer(post(command, args), timeout);
    if (answered.empty())
        ADD_FAILURE() << "no answer to " << command;
    return answered;
}

Json DriverProcess::ok(const std::string& command, const Json& args) {
    Json answer = call(command, args);
    EXPECT_EQ(answer.value("ok", false), true) << command << " failed: " << answer.dump();
    return answer.value("result", Json());
}

std::string DriverProcess::error(const std::string& command, const Json& args) {
    Json answer = call(command, args);
    // The default is true here and false in ok(), so an answer without the field fails either
    // check.
    EXPECT_EQ(answer.value("ok", true), false) << command << " should have failed: " << answer.dump();
    return answer.value("error", std::string());
}

std::optional<Json> DriverProcess::wait_event(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    std::optional<Json> found;
    auto take = [&] {
        // Counts per name how many events were already handed out. With two taken, the loop passes
        // two matches and returns the third, so events that came before the call are not lost, and
        // events() still lists them all.
        size_t& seen = taken_[name];
        size_t index = 0;
        for (const Json& line : all_events_) {
            if (line["event"] != name)
                continue;
            if (index++ == seen) {
                ++seen;
                found = line["payload"];
                return true;
            }
        }
        // A closed driver ends the wait too, with nothing found.
        return closed_;
    };
    changed_.wait_for(guard, timeout, take);
    return found;
}

std::vector<Json> DriverProcess::events(const std::string& name) {
    std::lock_guard guard(lock_);
    std::vector<Json> payloads;
    for (const Json& line : all_events_)
        if (line["event"] == name)
            payloads.push_back(line["payload"]);
    return payloads;
}

int DriverProcess::finish(std::chrono::milliseconds timeout) {
    // A process can be waited for only once, so the code is kept for later calls.
    if (exit_code_)
        return *exit_code_;
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_);
        // Keeps the destructor from closing the same number again, which might by then be another
        // open file.
        stdin_fd_ = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // An end by a signal is given as 128 plus its number, so SIGKILL gives 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return *exit_code_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "tb-driver did not exit";
    return -1;
}

int run_hook_client(const std::string& input, const std::vector<std::string>& env_entries) {
    // A client that exits without reading its input would otherwise end the whole test process
    // with SIGPIPE. The setting stays in force for the rest of the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto env = current_environment();
    for (const auto& entry : env_entries)
        env_set(env, entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
    SpawnOptions options;
    options.argv = {(build_dir() / "tallowbrook").string(), "--hook"};
    options.env = env;
    options.stdin_pipe = true;
    auto child = spawn_process(options);
    if (!child)
        return -1;
    (void)!::write(child->stdin_fd, input.data(), input.size());
    ::close(child->stdin_fd);
    // Stdin is closed before this wait so that a client reading to the end of its input can
    // finish.
    return wait_process(child->pid).code;
}
