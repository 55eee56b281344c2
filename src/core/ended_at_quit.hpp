#pragma once

#include <cstdint>
#include <functional>
#include <sys/types.h>

// A child that must not outlive the program, such as a git that reads for a page (and may wait on a
// FIFO for as long as its deadline) or a job's run: while it is held, quitting ends it. The holder
// lets go before it waits for the child, so a pid that was waited for, and may be another program's
// by now, is never signalled.
class EndedAtQuit {
public:
    // Quitting kills the process group `group` leads, or calls `end` when given.
    explicit EndedAtQuit(pid_t group, std::function<void()> end = {});
    ~EndedAtQuit();
    EndedAtQuit(const EndedAtQuit&) = delete;
    EndedAtQuit& operator=(const EndedAtQuit&) = delete;

private:
    uint64_t id_;
};

// Ends every child held so; the program calls it once, as it quits. A holder that lets go meanwhile
// waits until it is done.
void end_children_at_quit();
