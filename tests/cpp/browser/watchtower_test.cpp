// vovidarevo_ensure through the real program: a repository's server.py started detached with
// python3 and waited for, a port that already answers, and the failures.
#include "core/applog.hpp"
#include "core/json.hpp"
#include "platform/procs.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A listening socket on 127.0.0.1 (port 0: any free one), closed at the end of scope.
class Listener {
public:
    explicit Listener(uint16_t port = 0) {
        // Close-on-exec keeps the socket out of programs started by the test. An inherited copy
        // would hold the port open after close().
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A failure is recorded for the test but does not stop the constructor.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // With port 0 the kernel chooses the port during bind, so the real number has to be read
        // back from the socket.
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        // Marks the socket as closed, so a test may call close() early and the destructor then
        // does nothing.
        fd_ = -1;
    }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The probe is closed on return, which lets the server under test bind the number. Nothing
// reserves it in between.
uint16_t free_port() {
    Listener probe;
    return probe.port();
}

// Gives each test its own home folder, which the application gets through HOME and the data folder
// variable. The script from write_server appends a line to started.jsonl at each start; tests read
// these lines to see how it was launched, and TearDown reads them to find what it has to kill.
class Watchtower : public ::testing::Test {
protected:
    // Must stay the first member: repo and started are built from it, and members are initialised
    // in the order they are declared.
    TempDir home;
    fs::path repo = home / "repo";
    fs::path started = home / "started.jsonl";

    std::vector<std::string> env() const {
        return {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()};
    }

    // A server.py that notes how it was started, then listens on `port` (or only sleeps).
    void write_server(int port, bool listens) {
        // The note is written and its file closed before the script begins to listen, so once the
        // port answers, the line is complete. A process whose session id equals its own pid leads
        // a session of its own, which is how the tests recognise a detached start.
        std::string note = "import json, os, socket, time\n"
                           "with open(" +
                           quoted(started) +
                           ", 'a') as f:\n"
                           "    f.write(json.dumps({'pid': os.getpid(), 'cwd': os.getcwd(),\n"
                           "        'leads_session': os.getsid(0) == os.getpid(),\n"
                           "        'stdin': os.readlink('/proc/self/fd/0'), 'stdout': "
                           "os.readlink('/proc/self/fd/1')}) + '\\n')\n";
        // The listening form accepts each connection and closes it at once, since being reachable
        // is all it has to show. The other form sleeps for 60 seconds without opening the port and
        // then ends by itself.
        std::string serve = listens ? "s = socket.socket()\n"
                                      "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                      "s.bind(('127.0.0.1', " +
                                          std::to_string(port) +
                                          "))\n"
                                          "s.listen()\n"
                                          "while True:\n    s.accept()[0].close()\n"
                                    : "time.sleep(60)\n";
        write_text(repo / "vovidarevo" / "server.py", note + serve);
    }

    // For use inside Python source, so the path must not contain a single quote or a backslash.
    static std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

    // One entry for each start of the script. If it never ran, the file does not exist and the
    // list is empty.
    std::vector<Json> starts() const {
        std::vector<Json> lines;
        std::ifstream in(started);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(Json::parse(line));
        return lines;
    }

    void TearDown() override {
        // The servers outlive the driver, so the test has to end them itself. This runs while the
        // home folder still exists, as the list of pids lies in it.
        for (const Json& line : starts())
            if (pid_t pid = line["pid"].get<pid_t>();
                process_environment_holds(pid, "HOME=" + home.path().string()))
                ::kill(pid, SIGKILL); // only while the pid is still this test's process
    }

    std::vector<std::string> log_lines() const {
        return read_log_lines(home / "data" / "logs" / "tallowbrook.log");
    }
};

bool any_line_ends_with(const std::vector<std::string>& lines, const std::string& tail) {
    // Just the end is compared, so whatever stands before the message on a log line does not
    // matter.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.ends_with(tail); });
}

TEST_F(Watchtower, StartsTheScriptDetachedAndWaitsUntilItAnswers) {
    uint16_t port = free_port();
    write_server(port, true);
    {
        // The driver lives in its own block and is finished there, so the checks below see what
        // remains after the application has ended.
        DriverProcess driver(env());
        Json args = {{"repo", repo.string()}, {"port", port}};
        EXPECT_EQ(driver.ok("vovidarevo_ensure", args), true);
        EXPECT_EQ(driver.ok("vovidarevo_ensure", args), true);
        EXPECT_EQ(driver.finish(), 0);
    }
    auto lines = starts();
    ASSERT_EQ(lines.size(), 1u) << "the second call finds the server by its port";
    EXPECT_EQ(lines[0]["cwd"], repo.string());
    EXPECT_EQ(lines[0]["leads_session"], true);
    EXPECT_EQ(lines[0]["stdin"], "/dev/null");
    EXPECT_EQ(lines[0]["stdout"], "/dev/null");
    // Signal 0 delivers nothing and merely reports whether the process exists.
    EXPECT_EQ(::kill(lines[0]["pid"].get<pid_t>(), 0), 0) << "the server outlives the application";
    EXPECT_TRUE(any_line_ends_with(log_lines(), "vovidarevo started for " + repo.string() +
                                                    " on :" + std::to_string(port)));
}

TEST_F(Watchtower, APortThatAnswersIsEnoughAndAMissingScriptOnlyFailsWhenNothingAnswers) {
    Listener other;
    DriverProcess driver(env());
    // No script was written for this test, so success can come from nothing but the port
    // answering.
    EXPECT_EQ(driver.ok("vovidarevo_ensure", {{"repo", repo.string()}, {"port", other.port()}}), true);
    uint16_t port = other.port();
    // Closing the listener makes the same port fall silent, and the same request now fails for
    // want of a script.
    other.close();
    EXPECT_EQ(driver.error("vovidarevo_ensure", {{"repo", repo.string()}, {"port", port}}),
              "this repo has no vovidarevo/server.py");
    // 70000 does not fit a port number, so the request itself is refused.
    EXPECT_NE(driver.error("vovidarevo_ensure", {{"repo", repo.string()}, {"port", 70000}}), "");
}

TEST_F(Watchtower, WithoutPythonOnThePath) {
    // The script is there, which leaves the missing interpreter as the reason for the failure.
    write_server(free_port(), true);
    fs::create_directories(home / "bin");
    std::vector<std::string> bare = env();
    // PATH names a single empty folder, so no python3 can be found.
    bare.push_back("PATH=" + (home / "bin").string());
    DriverProcess driver(bare);
    EXPECT_EQ(driver.error("vovidarevo_ensure", {{"repo", repo.string()}, {"port", free_port()}}),
              "python not found on PATH");
}

TEST_F(Watchtower, AScriptThatNeverListensFailsAfterItsTriesAndKeepsRunning) {
    uint16_t port = free_port();
    write_server(port, false);
    DriverProcess driver(env());
    auto begun = std::chrono::steady_clock::now();
    // The call may take 60 seconds, more than the 50 allowed below, so a slow answer fails on the
    // measured time and not on the call.
    Json answer = driver.call("vovidarevo_ensure", {{"repo", repo.string()}, {"port", port}}, 60s);
    auto waited = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(answer["error"], "vovidarevo did not come up on port " + std::to_string(port)) << answer.dump();
    // The lower bound shows that the port was tried over a stretch of time and not given up at
    // once.
    EXPECT_GT(waited, 5s);
    EXPECT_LT(waited, 50s);
    auto lines = starts();
    ASSERT_EQ(lines.size(), 1u);
    // The script sleeps for 60 seconds and the wait was under 50, so it must still be running
    // unless the application stopped it.
    EXPECT_EQ(::kill(lines[0]["pid"].get<pid_t>(), 0), 0);
}

} // namespace
