// `app_info`, `store_save` and a sound repository's `git_log` through the real driver, first with
// nothing stuck, then with 50 calls stuck on hostile repositories and snapshot stores (a FIFO where
// git opens a file by name in the work tree) and 12 more on a FIFO transcript, in the same run. The
// stuck calls wait in lanes of their own, each holding one thread: the answers beside them should
// cost what they cost with nothing stuck.
#include "support.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "support/children.hpp"
#include "support/driver.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool shell(const fs::path& folder, const std::string& script) {
    fs::create_directories(folder);
    return std::system(("cd '" + folder.string() + "' && (" + script + ") >/dev/null 2>&1").c_str()) == 0;
}

struct Call {
    std::string command;
    Json args;
};

// Each call `runs` times, one after another; a call that fails or has no answer within 30 s is told.
void measure(DriverProcess& driver, const std::string& label, const std::vector<Call>& calls, int runs) {
    for (const Call& call : calls) {
        int failed = 0;
        std::vector<double> micros = time_runs(runs, [&] {
            if (!driver.answer(driver.post(call.command, call.args), 30s).value("ok", false))
                ++failed;
        });
        print_summary(call.command + ", " + label, summarize(micros));
        std::printf("  slowest %.1f ms\n", *std::max_element(micros.begin(), micros.end()) / 1000);
        if (failed > 0)
            std::printf("  %d of %d failed or had no answer within 30 s\n", failed, runs);
    }
}

size_t threads_named(pid_t pid, const std::string& prefix) {
    size_t count = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        count += name.starts_with(prefix);
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    fs::path root = fs::temp_directory_path() / ("tb-bench-stuck-" + std::to_string(::getpid()));
    fs::path home = root / "home", work = root / "work";
    fs::create_directories(home);
    (void)write_file_plain(root / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.invalid\n"
                                               "[init]\n\tdefaultBranch = main\n");
    std::vector<std::pair<std::string, std::string>> variables = {
        {"HOME", home.string()},
        {"TALLOWBROOK_DATA_DIR", (root / "data").string()},
        {"GIT_CONFIG_GLOBAL", (root / "gitconfig").string()},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"LC_ALL", "C"}};
    std::vector<std::string> env;
    for (const auto& [name, value] : variables) {
        ::setenv(name.c_str(), value.c_str(), 1);
        env.push_back(name + "=" + value);
    }

    const std::string committed = "git init -q && echo hello > a.txt && mkdir sub && echo x > sub/b.txt && "
                                  "git add . && git commit -qm one";
    fs::path sound = work / "sound";
    bool made = shell(sound, "git init -q && for i in $(seq 200); do echo $i > f.txt && git add f.txt && "
                             "git commit -qm \"commit $i\"; done");
    // Each hostile repository: the FIFO in its work tree, and the calls on it.
    struct Hostile {
        const char* name;
        const char* fifo;
        std::vector<std::string> commands;
    };
    const std::vector<std::string> statuses(6, "work_status");
    const Hostile repositories[] = {
        {"attributes",
         ".gitattributes",
         {"code_grep", "code_grep", "code_grep", "work_status", "work_status", "work_status"}},
        {"nested-attributes", "sub/.gitattributes", statuses},
        {"nested-attributes-2", "sub/.gitattributes", statuses},
        {"ignore", ".gitignore", statuses},
        {"ignore-2", ".gitignore", statuses},
        {"nested-ignore", "sub/.gitignore", statuses},
    };
    for (const Hostile& hostile : repositories)
        made = made && shell(work / hostile.name, committed + " && mkfifo " + hostile.fifo);
    // Two folders of the snapshot stores; the snapshot of one is taken before its FIFO is made.
    for (const char* folder : {"held", "changed"})
        made = made && shell(work / folder, committed);
    if (!made) {
        std::fprintf(stderr, "the repositories could not be made\n");
        return 1;
    }

    auto driver = std::make_unique<DriverProcess>(env);
    driver->ready();
    Json first = driver->answer(
        driver->post("history_snapshot", {{"folder", (work / "changed").string()}, {"label", "one"}}), 60s);
    if (!first.value("ok", false)) {
        std::fprintf(stderr, "the snapshot store could not be made: %s\n", first.dump().c_str());
        return 1;
    }
    ::mkfifo((work / "held" / "sub" / ".gitignore").c_str(), 0600);
    ::mkfifo((work / "changed" / ".gitattributes").c_str(), 0600);

    const std::vector<Call> measured = {
        {"app_info", Json::object()},
        {"store_save", {{"value", {{"panes", {"git", "history"}}}}}},
        {"git_log", {{"path", sound.string()}}},
    };
    measure(*driver, "nothing stuck", measured, runs);

    // 36 calls on hostile repositories and 14 on snapshot stores; 12 on a transcript that is a FIFO.
    std::vector<long> stuck;
    for (const Hostile& hostile : repositories)
        for (const std::string& command : hostile.commands) {
            std::string folder = (work / hostile.name).string();
            Json args = command == "code_grep" ? Json{{"root", folder},
                                                      {"text", "hello"},
                                                      {"regex", false},
                                                      {"case", false},
                                                      {"word", false}}
                                               : Json{{"repo", folder}};
            stuck.push_back(driver->post(command, args));
        }
    for (int i = 0; i < 7; ++i) {
        stuck.push_back(
            driver->post("history_snapshot", {{"folder", (work / "held").string()}, {"label", "held"}}));
        stuck.push_back(driver->post(
            "history_changes", {{"folder", (work / "changed").string()}, {"id", first["result"]["id"]}}));
    }
    fs::path projects = home / ".claude" / "projects" / "-tmp-bench";
    fs::create_directories(projects);
    ::mkfifo((projects / "0b6c5d1e-4f4a-4c1b-9b8e-2d7c3a9e6f10.jsonl").c_str(), 0600);
    std::vector<long> transcripts;
    for (int i = 0; i < 4; ++i) {
        transcripts.push_back(driver->post("past_sessions", Json::object()));
        transcripts.push_back(driver->post("transcript_search", {{"query", "hello"}}));
        transcripts.push_back(driver->post("sessions_touching", {{"query", "a.txt"}}));
    }
    // One git waits in each repository's lane and in each store's.
    size_t lanes = std::size(repositories) + 2;
    for (int i = 0; i < 500 && running_children(driver->pid(), "git") < lanes; ++i)
        std::this_thread::sleep_for(20ms);
    std::printf("%zu calls posted; git processes waiting: %zu\n", stuck.size() + transcripts.size(),
                running_children(driver->pid(), "git"));

    measure(*driver, std::to_string(stuck.size()) + " calls stuck", measured, runs);
    auto waiting = [&](const std::vector<long>& ids) {
        return std::count_if(ids.begin(), ids.end(),
                             [&](long id) { return driver->answer(id, 0ms).empty(); });
    };
    std::printf(
        "still waiting when the measuring ended: %zd of %zu on repositories and stores, %zd of %zu on "
        "the transcript; threads: %zu lane-*, %zu cmd-*\n",
        waiting(stuck), stuck.size(), waiting(transcripts), transcripts.size(),
        threads_named(driver->pid(), "lane-"), threads_named(driver->pid(), "cmd-"));

    // The driver stops starting git; the gits that wait on the FIFOs would wait for ever.
    ::kill(driver->pid(), SIGSTOP);
    for (pid_t git : child_processes(driver->pid(), "git"))
        ::kill(-git, SIGKILL);
    driver.reset();
    fs::remove_all(root);
}
