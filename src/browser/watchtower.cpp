/*
 * Makes sure something accepts connections on a loopback port. One probe comes first, and only
 * when it fails are the script and a Python looked up, the server started detached, and the same
 * probe repeated until it succeeds or the tries run out. The probe shows only that a connection
 * was accepted, not which program accepted it.
 */
#include "browser/watchtower.hpp"

#include "core/applog.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/unique_fd.hpp"
#include "platform/detached.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto probe_limit = 250ms;
constexpr auto pause_between = 150ms;
// A refused probe returns at once, so 40 rounds take about 40 x 150 ms = 6 s; only probes that use
// their full 250 ms stretch that to 16 s.
constexpr int probes_after_start = 40;

// IPv4 loopback only: a server on ::1 alone is not seen.
bool port_answers(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        // Fixed once, before the loop, so that a signal interrupting poll cannot start the wait
        // afresh.
        auto deadline = std::chrono::steady_clock::now() + probe_limit;
        pollfd wanted{fd.get(), POLLOUT, 0};
        int ready = 0;
        for (;;) {
            // Rounded up so that a remaining 0.4 ms waits 1 ms instead of spinning on 0; clamped
            // at 0 below because poll takes a negative timeout as "wait forever".
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            ready = ::poll(&wanted, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (ready >= 0 || errno != EINTR)
                break;
        }
        // A failed connect makes the socket ready too, so SO_ERROR decides whether it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        connected =
            ready > 0 && ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    return connected;
}

bool entry_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> python_program() {
    for (const char* name : {"python3", "python"})
        if (auto program = find_executable(name))
            return program;
    return std::nullopt;
}

} // namespace

Result<void> vovidarevo_ensure(const std::string& repo, uint16_t port) {
    // Comes before the checks on `repo`, so a port that already answers succeeds whatever `repo`
    // holds.
    if (port_answers(port))
        return {};
    std::string script = path_joined(path_joined(repo, "vovidarevo"), "server.py");
    // stat reads a path only up to its first NUL, so a repo holding one would be checked under a
    // shorter path.
    if (repo.empty() || repo.find('\0') != std::string::npos || !entry_exists(script))
        return fail("this repo has no vovidarevo/server.py");
    auto python = python_program();
    if (!python)
        return fail("python not found on PATH");
    if (auto started = start_detached({*python, script}, repo); !started)
        return fail("start watchtower: " + started.error());
    log_info("vovidarevo started for " + repo + " on :" + std::to_string(port));
    for (int probe = 0; probe < probes_after_start; ++probe) {
        std::this_thread::sleep_for(pause_between);
        if (port_answers(port))
            return {};
    }
    return fail("vovidarevo did not come up on port " + std::to_string(port));
}
