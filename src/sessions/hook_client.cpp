#include "sessions/hook_client.hpp"

#include <unistd.h>

void hook_client_main() {
    // Drain stdin so Claude Code never blocks writing the event.
    char buffer[65536];
    size_t total = 0;
    constexpr size_t stdin_limit = 2 * 1024 * 1024;
    while (total < stdin_limit) {
        ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
}
