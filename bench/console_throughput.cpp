// Console output throughput: bytes per second from a child writing flat out, through the console
// path (reader thread, mirror, base64, the "pty-output" event serialised as the pages receive it),
// beside the same child's output read raw from a pseudo terminal in the same run.
#include "support.hpp"

#include "core/events.hpp"
#include "core/process.hpp"
#include "phone/mirror/broadcast.hpp"
#include "phone/mirror/mirror.hpp"
#include "sessions/consoles.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace {

// Hands each event on as its JSON text, the form in which it leaves for the page.
class SerialisingEmitter : public Emitter {
public:
    void emit(std::string_view, const Json& payload) override { bytes += json_dump(payload).size(); }
    std::atomic<size_t> bytes{0};
};

std::vector<std::string> writer_args(size_t count) { return {"-c", std::to_string(count), "/dev/zero"}; }

// The baseline: the child's stdout on a bare pseudo terminal, read with plain blocking reads.
size_t read_raw(size_t count) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        std::abort();
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string size = std::to_string(count);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(slave, 1);
        ::execl("/usr/bin/head", "head", "-c", size.c_str(), "/dev/zero", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    char buffer[16384];
    size_t total = 0;
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        total += static_cast<size_t>(got);
    ::close(master);
    wait_process(pid);
    return total;
}

size_t read_through_console(size_t count) {
    auto sessions = std::make_shared<PtySessions>();
    BroadcastChannel phones;
    auto mirror = std::make_shared<ConsoleMirror>(phones);
    auto pages = std::make_shared<SerialisingEmitter>();
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::atomic<size_t> total{0};
    ConsoleOutput output = console_output(pages, mirror);
    auto forward = output.deliver;
    output.deliver = [&](const std::string& id, const ConsoleText& batch) {
        total += batch.bytes;
        forward(id, batch);
    };
    auto on_exit = [&](const std::string&, std::optional<uint32_t>) {
        std::lock_guard guard(lock);
        ended = true;
        changed.notify_all();
    };
    mirror->console_size("bench", 120, 40, true);
    ConsoleSpec spec{"bench", "/usr/bin/head", writer_args(count), "/", {}, 120, 40};
    if (!open_console_pty(sessions, spec, output, on_exit))
        std::abort();
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return ended; });
    return total;
}

void report(const char* name, const Summary& summary, size_t bytes) {
    double per_second = static_cast<double>(bytes) / (summary.p50 / 1e6);
    std::printf("%-30s p50 %8.1f ms  %8.1f MB/s\n", name, summary.p50 / 1000.0, per_second / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64u << 20;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    read_raw(1 << 20); // warm up
    size_t raw_bytes = 0, console_bytes = 0;
    Summary raw = summarize(time_runs(runs, [&] { raw_bytes = read_raw(count); }));
    Summary console = summarize(time_runs(runs, [&] { console_bytes = read_through_console(count); }));
    std::printf("child: head -c %zu /dev/zero in a %s\n", count, "120 x 40 terminal");
    report("raw pty, blocking reads", raw, raw_bytes);
    report("console to pty-output events", console, console_bytes);
    std::printf("ratio (console / raw, p50 time): %.2f\n", console.p50 / raw.p50);
    if (raw_bytes != count || console_bytes != count)
        std::printf("warning: read %zu and %zu of %zu bytes\n", raw_bytes, console_bytes, count);
}
