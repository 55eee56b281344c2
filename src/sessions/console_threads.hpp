#pragma once

#include "sessions/consoles.hpp"

#include <sys/types.h>

// What a console's two threads hold for themselves: they never read its entry.
struct ConsoleThreads {
    std::string id;
    std::shared_ptr<Pty> reader;
    pid_t pid = -1;
    std::shared_ptr<const std::atomic<bool>> killed;
    std::shared_ptr<PtySessions> sessions;
    ConsoleOutput output;
    ConsoleExitCallback on_exit;
};

// Starts "pty-read-<id>" (output) and then "pty-wait-<id>" (exit), detached. On failure the exit
// waiter does not run; the error is the system's message.
Result<void> start_console_threads(ConsoleThreads threads);
