// The asks server's answer to a PermissionRequest and a `tallowbrook --hook` Stop event, first with the
// application idle, then with four `work_status` calls in flight against a `git` that sleeps 15 s,
// in the same run. The slow calls hold their repository's lane, never the socket threads.
#include "support.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/outside_file.hpp"
#include "core/process.hpp"
#include "support/http.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sends one request as a JSON text closed by a newline, in a single write, so a short request
// enters the pipe in one piece.
void send_line(int fd, const Json& line) {
    std::string text = json_dump(line) + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// Filled once in main and passed to both measure calls, so the idle and the loaded figures come
// from the same port, path and event file.
struct Targets {
    uint16_t asks_port = 0;
    std::string asks_path;
    std::string endpoint_file;
    std::string stop_event;
};

// Times the two requests one after the other, each with its own series of runs. The label only
// marks the printed rows, so the same function serves both states of the application.
void measure(const std::string& label, const Targets& targets, int runs) {
    std::string question = R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_name":"Bash"})";
    Summary asks = summarize(time_runs(runs, [&] {
        (void)raw_request(targets.asks_port, http_request("POST", targets.asks_path,
                                                          "Content-Type: application/json\r\n", question));
    }));
    print_summary("asks POST, " + label, asks);
    Summary hook = summarize(time_runs(runs, [&] {
        run_to_exit({build_path("tallowbrook"), "--hook"}, targets.stop_event);
    }));
    print_summary("--hook Stop, " + label, hook);
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 40;
    // The process id in the name keeps two benchmarks running at once out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("tb-bench-load-" + std::to_string(::getpid()));
    fs::create_directories(folder / "bin");
    fs::path git = folder / "bin" / "git";
    (void)write_file_plain(git, "#!/bin/sh\nsleep 15\nexec /usr/bin/git \"$@\"\n");
    ::chmod(git.c_str(), 0755);
    fs::create_directories(folder / "repo");
    // The absolute path goes round the slow script, so building the repository costs no 15 s
    // sleep.
    run_to_exit({"/usr/bin/git", "init", "-q", (folder / "repo").string()});

    fs::path data = folder / "data";
    SpawnOptions options;
    options.argv = {build_path("tb-driver")};
    options.stdin_pipe = true;
    std::vector<std::string> env = current_environment();
    env_set(env, "HOME", folder.string());
    env_set(env, "TALLOWBROOK_DATA_DIR", data.string());
    // The script's folder comes first, so a `git` looked up through PATH in the driver finds the
    // slow one. This process keeps its own PATH.
    env_set(env, "PATH", (folder / "bin").string() + ":/usr/bin:/bin");
    options.env = env;
    auto driver = spawn_process(options);
    if (!driver) {
        std::fprintf(stderr, "tb-driver: %s\n", driver.error().c_str());
        return 1;
    }
    // Waits up to 100 x 50 ms = 5 s for the file that names the asks address, and goes on as soon
    // as it exists.
    for (int i = 0; i < 100 && !fs::exists(data / "session-hooks.json"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A file that exists may still be in the middle of being written, hence the extra pause before
    // it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    Targets targets;
    Json hooks =
        json_parse(read_file(data / "session-hooks.json", 1 << 20).value_or("{}")).value_or(Json::object());
    std::string url = hooks["hooks"]["PermissionRequest"][0]["hooks"][1].value("url", std::string());
    std::string rest = url.substr(std::string("http://127.0.0.1:").size());
    targets.asks_port = static_cast<uint16_t>(std::stoi(rest));
    targets.asks_path = rest.substr(rest.find('/'));
    targets.endpoint_file = (data / "endpoint.json").string();
    targets.stop_event = (folder / "stop.json").string();
    (void)write_file_plain(targets.stop_event, R"({"session_id":"s","cwd":"/tmp","hook_event_name":"Stop"})");
    setenv("TALLOWBROOK_ENDPOINT_FILE", targets.endpoint_file.c_str(), 1);

    measure("idle", targets, runs);
    // Taken before the calls are sent, so the printed time also counts the 300 ms pause. A figure
    // below 15 s means the sleeps outlasted the whole second measurement.
    auto started = std::chrono::steady_clock::now();
    for (int id = 1; id <= 4; ++id)
        send_line(driver->stdin_fd,
                  {{"id", id}, {"cmd", "work_status"}, {"args", {{"repo", (folder / "repo").string()}}}});
    // Gives the calls time to reach their `git` before the first loaded sample is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    measure("4 slow work_status in flight", targets, runs);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("measured under load within %.1f s of the 15 s git calls\n", seconds);

    // The slow git calls are not waited for: their sleeps end on their own.
    ::kill(driver->pid, SIGKILL);
    // Reaps the killed driver, which also makes sure it no longer writes to the data folder when
    // that is removed.
    wait_process(driver->pid);
    ::close(driver->stdin_fd);
    fs::remove_all(folder);
}
