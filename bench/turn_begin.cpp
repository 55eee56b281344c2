// An editing "PreToolUse" that begins a lazy turn in a 20,000-file repository: start to exit of the
// real `tallowbrook --hook`, which the hook server holds until the turn's tree is saved (at most
// 0.4 s), beside `git add -A && git write-tree` with a throw-away index of the same tree, measured
// in the same run. Every run is a new session, so every run begins a turn.
#include "support.hpp"

#include "core/process.hpp"
#include "git/runner.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool make_repository(const fs::path& repo) {
    fs::create_directories(repo);
    for (int folder = 0; folder < 200; ++folder) {
        fs::path dir = repo / ("dir" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 100; ++file)
            write(dir / ("file " + std::to_string(file) + ".txt"),
                  "line one of " + std::to_string(folder * 100 + file) + "\nline two\n");
    }
    return std::system(("cd '" + repo.string() + "' && git init -q && git add -A && git commit -qm base" +
                        " >/dev/null 2>&1")
                           .c_str()) == 0;
}

// The application with a headless window, until its standard input closes.
struct App {
    ChildProcess child;
    bool start() {
        SpawnOptions options;
        options.argv = {build_path("tb-driver")};
        options.stdin_pipe = true;
        options.capture_stdout = true;
        auto started = spawn_process(options);
        if (!started)
            return false;
        child = std::move(*started);
        char c = 0;
        while (::read(child.out.get(), &c, 1) == 1 && c != '\n') {
        }
        return c == '\n';
    }
    void stop() {
        child.in.reset();
        wait_process(child.pid);
        child.out.reset();
    }
};

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    fs::path root = fs::temp_directory_path() / ("tb-bench-turns-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    write(root / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.invalid\n");
    setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("LC_ALL", "C", 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("TALLOWBROOK_DATA_DIR", (root / "data").c_str(), 1);
    fs::path repo = root / "repo";
    if (!make_repository(repo)) {
        std::fprintf(stderr, "could not build the repository under %s\n", root.c_str());
        return 1;
    }
    App app;
    if (!app.start()) {
        std::fprintf(stderr, "tb-driver did not start\n");
        return 1;
    }
    std::printf("repository: 20000 files\n");

    fs::path event = root / "pre-tool-use.json";
    write(event, R"({"hook_event_name":"PreToolUse","session_id":"bench","cwd":")" + repo.string() +
                     R"(","tool_name":"Edit","tool_input":{"file_path":")" +
                     (repo / "dir7" / "file 7.txt").string() + R"("}})");
    std::string exe = build_path("tallowbrook");
    std::vector<double> hook_runs, plain_runs;
    fs::path throwaway = root / "throwaway-index";
    // The first run also makes the folder's snapshot store; it is not counted.
    for (int i = -1; i < runs; ++i) {
        write(repo / "dir7" / "file 7.txt", "change " + std::to_string(i) + "\n");
        setenv("TALLOWBROOK_TAB", ("bench-" + std::to_string(i + 1)).c_str(), 1);
        double hook = time_runs(1, [&] { run_to_exit({exe, "--hook"}, event.string()); })[0];
        // The worker records the folder's snapshot after the reply: let it finish before the next run.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        double plain = time_runs(1, [&] {
            fs::remove(throwaway);
            GitEnv env = {{"GIT_INDEX_FILE", throwaway.string()}};
            (void)snapshot_git_run(repo.string(), {"add", "-A"}, env);
            (void)snapshot_git_run(repo.string(), {"write-tree"}, env);
        })[0];
        if (i >= 0) {
            hook_runs.push_back(hook);
            plain_runs.push_back(plain);
        }
    }
    app.stop();
    Summary hook = summarize(hook_runs);
    Summary plain = summarize(plain_runs);
    print_summary("git add -A && git write-tree (fresh index)", plain);
    print_summary("--hook PreToolUse beginning a lazy turn", hook);
    std::printf("ratio hook / plain (p50): %.2f\n", hook.p50 / plain.p50);
    std::printf("share of the 0.4 s wait (p50): %.2f, (p95): %.2f\n", hook.p50 / 400000.0,
                hook.p95 / 400000.0);
    size_t turns = 0;
    for (const auto& entry : fs::directory_iterator(root / "data" / "turns"))
        turns += entry.path().extension() == ".json";
    std::printf("turn files written: %zu of %d\n", turns, runs + 1);

    std::error_code ignored;
    fs::remove_all(root, ignored);
}
