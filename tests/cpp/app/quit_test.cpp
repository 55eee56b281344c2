// What quitting ends: the children the program started for itself, a git that waits on a FIFO for
// a page and a job's run, are gone once it has quit.
#include "core/json.hpp"
#include "support/children.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Running, and not a zombie that nobody has waited for yet.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself contain spaces or ")", so the last ")"
    // is the one to search for. In "12 (sh) S 1" the state letter is two places after it. A
    // process that is gone leaves the text empty, which counts as not running.
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The children named `name` that still run a while after they were first seen: those that wait.
std::vector<pid_t> waiting_children(pid_t parent, const char* name) {
    // Each round takes two listings 300 ms apart and keeps the pids found in both, which drops
    // short-lived helpers. After 100 rounds, about 30 seconds, the result is empty.
    for (int round = 0; round < 100; ++round) {
        std::vector<pid_t> first = child_processes(parent, name);
        std::this_thread::sleep_for(300ms);
        std::vector<pid_t> waiting;
        for (pid_t pid : child_processes(parent, name))
            if (std::find(first.begin(), first.end(), pid) != first.end() && running(pid))
                waiting.push_back(pid);
        if (!waiting.empty())
            return waiting;
    }
    return {};
}

TEST(Quit, EndsTheGitThatWaitsAndTheJobRunItStarted) {
    TempDir home;
    fs::path bin = home / "bin";
    fs::path repo = home / "repo";
    // With exec the shell becomes sleep under the same pid, so the run can be found as a child
    // named "sleep".
    write_text(bin / "claude", "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(bin / "claude", fs::perms::owner_all);
    write_text(home / "gitconfig", "[user]\n\tname = Tester\n\temail = tester@example.com\n");
    // The FIFO is made after the commit because git add reads .gitattributes too and would block
    // on it here.
    ASSERT_EQ(run_shell("mkdir -p '" + repo.string() + "' && cd '" + repo.string() +
                        "' && git init -q && echo hello > a.txt && git add a.txt && git commit -qm one && "
                        "mkfifo .gitattributes"),
              0);
    DriverProcess driver({"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string(),
                          "PATH=" + bin.string() + ":/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1",
                          "GIT_CONFIG_GLOBAL=" + (home / "gitconfig").string(),
                          "TB_TEST_GIT_READ_MS=120000"});
    // Posted rather than called, since the search cannot finish while git is stuck on the FIFO and
    // waiting for its reply would stall the test.
    driver.post(
        "code_grep",
        {{"root", repo.string()}, {"text", "hello"}, {"regex", false}, {"case", false}, {"word", false}});
    // The job is disabled, so its schedule does not start it; the explicit job_run below does.
    Json job = {
        {"id", nullptr},       {"name", "Sleeper"}, {"folder", home.path().string()}, {"prompt", "wait"},
        {"cron", "0 9 * * *"}, {"enabled", false},  {"permissions", Json::object()},  {"notify", "never"},
        {"timeout_min", 60},   {"model", nullptr},  {"secrets", Json::array()},       {"kind", nullptr},
        {"max_cost", nullptr}};
    std::string id = driver.ok("job_save", {{"input", job}}).get<std::string>();
    driver.ok("job_run", {{"id", id}});

    // The pids are collected before quitting because they are looked up through their parent,
    // which is gone afterwards.
    std::vector<pid_t> started = waiting_children(driver.pid(), "git");
    ASSERT_FALSE(started.empty()) << "no git waits on the FIFO";
    std::vector<pid_t> run = waiting_children(driver.pid(), "sleep");
    ASSERT_FALSE(run.empty()) << "the job's claude never ran";
    started.insert(started.end(), run.begin(), run.end());

    driver.call("quit_app");
    EXPECT_EQ(driver.finish(), 0);
    for (pid_t pid : started) {
        // Each process gets up to 500 waits of 10 ms, about 5 seconds, to disappear. A zombie
        // already counts as ended.
        for (int i = 0; i < 500 && running(pid); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(running(pid)) << "process " << pid << " outlived the program";
        // A survivor is killed so that a failed test does not leave a ten-minute sleep behind.
        if (running(pid))
            ::kill(pid, SIGKILL);
    }
}

} // namespace
