// Console output fanned out to phones: 8 consoles writing 16 KiB chunks flat out into the mirror for
// a while, with no phone connected (the floor) and with 12 phones of 4 sockets each, every socket
// following one console and one of them reading nothing. Prints the bytes per second of both and
// the peak resident size, which must stay bounded however far the stalled socket falls behind.
#include "core/applog.hpp"
#include "core/runtime.hpp"
#include "phone/gateway.hpp"
#include "phone/host.hpp"
#include "phone/mirror.hpp"
#include "support/http.hpp"
#include "support/quiet_phone_host.hpp"
#include "support/temp.hpp"
#include "support/ws_client.hpp"

#include <atomic>
#include <cstdio>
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

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main() {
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

    double alone = write_flat_out(mirror);
    long rss_alone = peak_rss_kib();

    std::vector<std::unique_ptr<WsClient>> sockets;
    uint16_t port = *gateway.port();
    std::string origin = "localhost:" + std::to_string(port);
    for (int p = 0; p < 12; ++p) {
        gateway.shared->store.pair_set({"12345678", gateway.shared->now() + 60000});
        auto paired =
            gateway.shared->store.pair("12345678", "phone " + std::to_string(p), gateway.shared->now());
        for (int s = 0; s < 4; ++s) {
            auto socket = std::make_unique<WsClient>(port,
                                                     "Host: " + origin + "\r\nOrigin: http://" + origin +
                                                         "\r\nCookie: tbp=" + paired->cookie + "\r\n",
                                                     p == 0 && s == 0 ? 4096 : 0);
            socket->next_text();
            socket->next_text();
            socket->send_text(R"({"id":1,"cmd":"open","args":{"session":"tab)" +
                              std::to_string((p * 4 + s) % consoles) + "\"}}");
            sockets.push_back(std::move(socket));
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::vector<std::thread> readers;
    for (size_t i = 1; i < sockets.size(); ++i) // socket 0 is the one that stalls
        readers.emplace_back([&, i] {
            while (!stop)
                if (auto frame = sockets[i]->next(200ms); frame && frame->opcode == 2)
                    received += frame->payload.size();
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
                static_cast<double>(received) / 1e6 / std::chrono::duration<double>(duration).count(),
                rss_fanned / 1024);
    sockets.clear();
    gateway.stop();
    runtime->stop();
    return 0;
}
