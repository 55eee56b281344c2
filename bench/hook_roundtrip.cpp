// Hook round trip for a Stop event: from starting `tallowbrook --hook` to its exit after the 204, over
// a real hook server on 127.0.0.1; beside it the same POST sent by curl in the same run.
#include "support.hpp"

#include "core/files.hpp"
#include "core/process.hpp"
#include "sessions/hook_channel.hpp"
#include "sessions/hookserver.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    fs::path folder = fs::temp_directory_path() / ("tb-bench-hook-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    auto [sender, receiver] = make_hook_channel();
    // Stands in for the application: it takes each message and fulfils its reply if it carries
    // one, so that a sender waiting for the reply can go on. The loop ends when receive yields
    // nothing. Being detached, the thread is never joined and lasts at most as long as the
    // process.
    std::thread([receiver = std::move(receiver)]() mutable {
        while (auto message = receiver.receive())
            if (message->reply)
                message->reply->set_value();
    }).detach();
    HookServerOptions options;
    options.endpoint_path = folder / "endpoint.json";
    options.worker = sender;
    // The server must be up before the first hook run. The returned endpoint holds the port and
    // token that the curl command needs.
    auto endpoint = hook_server_start(options);
    if (!endpoint) {
        std::fprintf(stderr, "hook server: %s\n", endpoint.error().c_str());
        return 1;
    }
    // One event file serves both sides, so the hook and curl start from the same bytes.
    std::string event = folder / "stop.json";
    (void)write_file_plain(event,
                           R"({"session_id":"951b67c9-a865-4cf7-93f0-ac8ac30cbe7a","cwd":"/home/user/proj",)"
                           R"("hook_event_name":"Stop","stop_hook_active":false})");
    setenv("TALLOWBROOK_ENDPOINT_FILE", options.endpoint_path.c_str(), 1);
    setenv("TALLOWBROOK_TAB", "bench", 1);

    std::string exe = build_path("tallowbrook");
    run_to_exit({exe, "--hook"}, event); // warm the page cache
    // Each sample covers a whole process, from its start to its exit, and not just the request.
    Summary hook = summarize(time_runs(runs, [&] { run_to_exit({exe, "--hook"}, event); }));
    print_summary("tallowbrook --hook (Stop, to 204)", hook);

    // Without curl the hook figures above still stand, and only the comparison is left out.
    auto curl = find_executable("curl");
    if (!curl) {
        std::printf("curl not found: no baseline\n");
    } else {
        // Port and token are put straight into the arguments. `--data-binary` sends the file
        // unchanged, where plain `-d` would strip line breaks.
        std::vector<std::string> post = {*curl,
                                         "-s",
                                         "-o",
                                         "/dev/null",
                                         "-X",
                                         "POST",
                                         "-H",
                                         "Content-Type: application/json",
                                         "-H",
                                         "X-Tallowbrook-Token: " + endpoint->token,
                                         "--data-binary",
                                         "@" + event,
                                         "http://127.0.0.1:" + std::to_string(endpoint->port) + "/hook"};
        // An untimed first run, as for the hook above, so neither side pays for a cold start in
        // its samples.
        run_to_exit(post);
        Summary baseline = summarize(time_runs(runs, [&] { run_to_exit(post); }));
        print_summary("curl, the same POST", baseline);
        // Above 1 the hook is slower than curl: 6 ms against 4 ms gives 1.50. The p95 ratio shows
        // whether its slow runs are further off than its typical ones.
        std::printf("ratio hook/curl (p50): %.2f   (p95): %.2f   runs: %d\n", hook.p50 / baseline.p50,
                    hook.p95 / baseline.p95, runs);
    }
    fs::remove_all(folder);
}
