// Console output fanned out to phones:
//   1. 8 consoles writing 16 KiB chunks flat out into the mirror for a while, with no phone connected
//      (the floor) and with 12 phones of 4 sockets each, every socket following one console and one
//      of them reading nothing. Prints the bytes per second of both and the peak resident size, which
//      must stay bounded however far the stalled socket falls behind.
//   2. A real console printing 50 MiB (`head -c` in a pseudo terminal, read by the console's own
//      reader thread) with no phone, then followed by 12 phones: 11 that read as fast as the loopback
//      takes it and one that reads nothing until the console has ended. Every phone is read until the
//      console's exit reaches it. Prints both times, the bytes the readers missed, who was told
//      "behind" and who missed bytes without being told; medians of the runs.
// Usage: bench_phone_fanout [runs of part 2] [MiB printed] [flat | console: that part alone]
#include "core/applog.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/mirror/mirror.hpp"
#include "phone/shared/host.hpp"
#include "sessions/consoles.hpp"
#include "support.hpp"
#include "support/http.hpp"
#include "support/quiet_phone_host.hpp"
#include "support/temp.hpp"
#include "support/ws_client.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int consoles = 8;
constexpr size_t chunk = 16 * 1024;
constexpr auto duration = 3s;

// Bytes the consoles wrote in `duration`, writing as fast as the mirror takes them.
double write_flat_out(ConsoleMirror& mirror) {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> total{0};
    std::vector<std::thread> writers;
    const std::string bytes(chunk, 'o');
    for (int c = 0; c < consoles; ++c)
        writers.emplace_back([&, c] {
            std::string tab = "tab" + std::to_string(c);
            uint64_t mine = 0;
            while (!done) {
                mirror_append(mirror, tab, bytes);
                mine += chunk;
            }
            total += mine;
        });
    std::this_thread::sleep_for(duration);
    done = true;
    for (auto& writer : writers)
        writer.join();
    return static_cast<double>(total) / std::chrono::duration<double>(duration).count();
}

// The window's side of a console, doing nothing with the bytes: the phones' cost stands alone.
struct NoPages : Emitter {
    void emit(std::string_view, const Json&) override {}
    bool emit_console_output(std::string_view, std::string_view, uint64_t, size_t) override { return true; }
};

std::string phone_headers(uint16_t port, const std::string& cookie) {
    std::string origin = "localhost:" + std::to_string(port);
    return "Host: " + origin + "\r\nOrigin: http://" + origin + "\r\nCookie: tbp=" + cookie + "\r\n";
}

// A socket that has read its first messages and asked to open `tab`; with `wait`, the tab's
// scrollback has been replayed to it, so that it follows every byte written from now on.
std::unique_ptr<WsClient> follow(uint16_t port, const std::string& cookie, const std::string& tab,
                                 int receive_buffer = 0, bool wait = false) {
    auto socket = std::make_unique<WsClient>(port, phone_headers(port, cookie), receive_buffer);
    socket->next_text();
    socket->next_text();
    socket->send_text(R"({"id":1,"cmd":"open","args":{"session":")" + tab + "\"}}");
    while (wait && socket->next_text().find("\"replayed\"") == std::string::npos) {
    }
    return socket;
}

// What one phone saw of the console.
struct Seen {
    std::atomic<uint64_t> bytes{0};
    std::atomic<int> behind{0};
    bool ended = false;     // the console's "exit" came, after every frame of its output
    double cpu_seconds = 0; // of the reading thread: a phone's work, done here on the same machine
    std::chrono::steady_clock::time_point last_read{}; // when it stopped reading
};

double thread_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts one frame; `message` is the opcode of the message it belongs to (the gateway fragments
// long ones, and a continuation frame has none of its own).
void count(const WsClient::Frame& frame, uint8_t& message, Seen& seen) {
    if (frame.opcode != 0)
        message = frame.opcode;
    if (message == 2)
        seen.bytes += frame.payload.size();
    else if (message == 1 && frame.payload.find("\"behind\"") != std::string::npos)
        seen.behind++;
    else if (message == 1 && frame.payload.find("\"ev\":\"exit\"") != std::string::npos)
        seen.ended = true;
}

// On a loaded machine a phone's last frames can come seconds after the console ended; a phone that
// gets nothing at all for this long is not being served.
constexpr auto last_frame_wait = 10s;

// Reads frames until the console's "exit", which a socket sends after all of the console's output
// it was given (and after the "behind" notice of what it skipped), however late that comes.
void read_all(WsClient& socket, Seen& seen) {
    uint8_t message = 0;
    while (!seen.ended) {
        auto frame = socket.next(last_frame_wait);
        if (!frame)
            return;
        count(*frame, message, seen);
    }
}

// The time the console takes to print `count` bytes, from its start to its exit.
double print_through_console(ConsoleMirror& mirror, const std::shared_ptr<ConsoleMirror>& listener,
                             const std::string& tab, size_t count,
                             const std::function<void()>& before_start = {}) {
    auto sessions = std::make_shared<PtySessions>();
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    mirror_set_size(mirror, tab, 120, 40, true);
    if (before_start)
        before_start();
    ConsoleSpec spec{tab, "/usr/bin/head", {"-c", std::to_string(count), "/dev/zero"}, "/", {}, 120, 40};
    auto started = std::chrono::steady_clock::now();
    auto on_exit = [&](const std::string&, std::optional<uint32_t>) {
        std::lock_guard guard(lock);
        ended = true;
        changed.notify_all();
    };
    if (!open_console_pty(sessions, spec, console_output(std::make_shared<NoPages>(), listener), on_exit))
        std::abort();
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return ended; });

    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// CPU seconds used so far by this process's threads whose name starts with `prefix` ("rt-": the
// runtime's socket threads, where the gateway writes every phone socket).
double threads_cpu_seconds(const std::string& prefix) {
    double ticks = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.rfind(prefix, 0) != 0)
            continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // Fields after the name, which ends with the last ')': utime and stime are the 12th and 13th.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 0; i < 11 && fields >> field; ++i) {
        }
        double utime = 0, stime = 0;
        fields >> utime >> stime;
        ticks += utime + stime;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct PhoneRun {
    double seconds = 0;
    double gateway_cpu = 0;       // seconds of the socket threads
    double readers_cpu = 0;       // seconds of the 11 reading phones' threads together
    uint64_t missed = 0;          // by the readers that keep up, together
    int keepers_behind = 0;       // readers that keep up and were told "behind"
    int keepers_short = 0;        // readers that keep up, missed bytes and were not told "behind"
    int unended = 0;              // phones that did not get the console's exit
    double last_reader_after = 0; // seconds from the console's end until the last reader was done
    bool stalled_behind = false;
};

PhoneRun print_to_phones(ConsoleMirror& mirror, const std::shared_ptr<ConsoleMirror>& listener, uint16_t port,
                         const std::vector<std::string>& cookies, const std::string& tab, size_t count) {
    std::vector<std::unique_ptr<WsClient>> sockets;
    std::vector<std::unique_ptr<Seen>> seen;
    std::vector<std::thread> readers;
    PhoneRun run;
    double cpu_before = threads_cpu_seconds("rt-");
    run.seconds = print_through_console(mirror, listener, tab, count, [&] {
        for (size_t p = 0; p < cookies.size(); ++p) {
            sockets.push_back(follow(port, cookies[p], tab, p == 0 ? 4096 : 0, true));
            seen.push_back(std::make_unique<Seen>());
        }
        for (size_t p = 1; p < sockets.size(); ++p) // phone 0 reads nothing until the console ended
            readers.emplace_back([&, p] {
                double before = thread_cpu_seconds();
                read_all(*sockets[p], *seen[p]);
                seen[p]->cpu_seconds = thread_cpu_seconds() - before;
                seen[p]->last_read = std::chrono::steady_clock::now();
            });
    });
    // As the application does once a console's program has ended and its output is read.
    mirror_remove_tab(mirror, tab);
    auto console_ended = std::chrono::steady_clock::now();
    for (auto& reader : readers)
        reader.join();
    for (size_t p = 1; p < sockets.size(); ++p)
        run.last_reader_after = std::max(
            run.last_reader_after, std::chrono::duration<double>(seen[p]->last_read - console_ended).count());
    read_all(*sockets[0], *seen[0]);
    run.gateway_cpu = threads_cpu_seconds("rt-") - cpu_before;
    for (size_t p = 1; p < sockets.size(); ++p) {
        uint64_t missed = count - std::min<uint64_t>(count, seen[p]->bytes);
        run.readers_cpu += seen[p]->cpu_seconds;
        run.missed += missed;
        run.keepers_behind += seen[p]->behind > 0;
        run.keepers_short += missed > 0 && seen[p]->behind == 0;
    }
    for (const auto& phone : seen)
        run.unended += !phone->ended;
    run.stalled_behind = seen[0]->behind > 0;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Part 1: 8 consoles flat out into the mirror, no phone, then 48 sockets of the 12 phones.
void flat_out(ConsoleMirror& mirror, uint16_t port, const std::vector<std::string>& cookies) {
    double alone = write_flat_out(mirror);
    long rss_alone = peak_rss_kib();
    std::vector<std::unique_ptr<WsClient>> sockets;
    for (size_t p = 0; p < cookies.size(); ++p)
        for (size_t s = 0; s < 4; ++s)
            sockets.push_back(follow(port, cookies[p], "tab" + std::to_string((p * 4 + s) % consoles),
                                     p == 0 && s == 0 ? 4096 : 0));
    std::atomic<bool> stop{false};
    Seen received;
    std::vector<std::thread> readers;
    for (size_t i = 1; i < sockets.size(); ++i) // socket 0 is the one that stalls
        readers.emplace_back([&, i] {
            uint8_t message = 0;
            while (!stop)
                if (auto frame = sockets[i]->next(200ms))
                    count(*frame, message, received);
        });
    double fanned = write_flat_out(mirror);
    stop = true;
    for (auto& reader : readers)
        reader.join();
    long rss_fanned = peak_rss_kib();

    std::printf("phone_fanout: %d consoles x %zu KiB chunks for %.0f s\n", consoles, chunk / 1024,
                std::chrono::duration<double>(duration).count());
    std::printf("  no phone:          %8.1f MB/s written, peak RSS %ld MiB\n", alone / 1e6, rss_alone / 1024);
    std::printf("  48 sockets, 1 stalled: %5.1f MB/s written (%.2fx of no phone), %.1f MB/s delivered, "
                "peak RSS %ld MiB\n",
                fanned / 1e6, fanned / alone,
                static_cast<double>(received.bytes) / 1e6 / std::chrono::duration<double>(duration).count(),
                rss_fanned / 1024);
}

// Part 2: one console, its own reader, 12 phones; `runs` of each, interleaved.
void console_to_phones(const std::shared_ptr<ConsoleMirror>& mirror, uint16_t port,
                       const std::vector<std::string>& cookies, int runs, size_t printed) {
    std::vector<double> alone_times, phone_times;
    std::vector<PhoneRun> phone_runs;
    for (int r = 0; r < runs; ++r) {
        std::string tab = "print" + std::to_string(r);
        alone_times.push_back(print_through_console(*mirror, mirror, tab + "a", printed));
        phone_runs.push_back(print_to_phones(*mirror, mirror, port, cookies, tab + "p", printed));
        phone_times.push_back(phone_runs.back().seconds);
        mirror_remove_tab(*mirror, tab + "a");
    }
    uint64_t most_missed = 0;
    int keepers_behind = 0, keepers_short = 0, unended = 0, stalled_behind = 0;
    double last_reader_after = 0;
    for (const PhoneRun& run : phone_runs) {
        last_reader_after = std::max(last_reader_after, run.last_reader_after);
        most_missed = std::max(most_missed, run.missed);
        keepers_behind += run.keepers_behind;
        keepers_short += run.keepers_short;
        unended += run.unended;
        stalled_behind += run.stalled_behind;
    }
    double alone_s = median(alone_times), phones_s = median(phone_times);
    // Each run's two prints follow each other: their ratio is the steadiest figure on a busy machine.
    std::vector<double> ratios, gateway_cpu, readers_cpu;
    for (size_t r = 0; r < alone_times.size(); ++r) {
        ratios.push_back(phone_times[r] / alone_times[r]);
        gateway_cpu.push_back(phone_runs[r].gateway_cpu);
        readers_cpu.push_back(phone_runs[r].readers_cpu);
    }
    std::printf("\nphone_fanout: a console printing %zu MiB, %d runs (medians)\n", printed >> 20, runs);
    std::printf("  no phone:                       %7.3f s  (%.1f MB/s)\n", alone_s, printed / alone_s / 1e6);
    std::printf("  12 phones, 1 of them stalled:   %7.3f s  (%.2fx of no phone; median of the runs' "
                "ratios %.2f)\n",
                phones_s, phones_s / alone_s, median(ratios));
    std::printf("  each run's ratio:              ");
    for (double ratio : ratios)
        std::printf(" %.2f", ratio);
    std::printf("\n");
    std::printf("  the gateway's socket threads:   %7.3f s of CPU a run (median); the 11 readers together "
                "%.3f s\n",
                median(gateway_cpu), median(readers_cpu));
    std::printf("  bytes missed by the 11 readers: %llu at most in a run (of %zu each); told \"behind\": %d "
                "readers; the stalled phone told \"behind\" in %d of %d runs\n",
                static_cast<unsigned long long>(most_missed), printed, keepers_behind, stalled_behind, runs);
    std::printf("  readers short without being told \"behind\": %d; phones the console's exit did not reach "
                "(nothing for %.0f s): %d; the last reader done %.3f s after the console's end at most\n",
                keepers_short, std::chrono::duration<double>(last_frame_wait).count(), unended,
                last_reader_after);
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    size_t printed = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50) << 20;
    std::string only = argc > 3 ? argv[3] : "";
    TempDir temp;
    (void)applog_open(temp / "bench.log");
    auto runtime = std::make_shared<Runtime>(2, 1);
    PhoneGateway gateway(runtime, temp / "data");
    gateway.shared->store.edit([](PhoneStore& store) { store.port = free_loopback_port(); });
    if (!gateway.start(std::make_shared<QuietPhoneHost>("bench"))) {
        std::fprintf(stderr, "the gateway did not start\n");
        return 1;
    }
    ConsoleMirror& mirror = *gateway.shared->mirror;
    for (int c = 0; c < consoles; ++c)
        mirror_set_size(mirror, "tab" + std::to_string(c), 80, 24, true);
    uint16_t port = *gateway.port();
    std::vector<std::string> cookies;
    for (int p = 0; p < 12; ++p) {
        gateway.shared->store.pair_set({"12345678", gateway.shared->now() + 60000});
        cookies.push_back(
            gateway.shared->store.pair("12345678", "phone " + std::to_string(p), gateway.shared->now())
                ->cookie);
    }
    if (only != "console")
        flat_out(mirror, port, cookies);
    if (only != "flat")
        console_to_phones(gateway.shared->mirror, port, cookies, runs, printed);
    gateway.stop();
    runtime->stop();
    return 0;
}
