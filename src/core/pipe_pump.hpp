#pragma once

#include "core/child_process.hpp"
#include "core/unique_fd.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

// A descriptor that turns readable once the child `pid` has exited (it stays to be waited for);
// none where the system offers none.
UniqueFd child_exit_watch(pid_t pid);

// Long enough for what the child wrote before its end, and for its helpers' last words.
inline constexpr std::chrono::milliseconds exit_grace{1000};

// What the pump writes, and where what it reads goes: every open output pipe needs its reader. A
// reader that answers false stops the pump after that piece.
struct PumpIo {
    std::string_view input;
    std::function<bool(std::string_view)> on_out;
    std::function<bool(std::string_view)> on_err;
};

enum class PumpEnd {
    Closed,      // every pipe reached its end
    Exited,      // the child exited and its pipes were still open after the grace
    Deadline,    // the deadline passed first
    Stopped,     // a reader asked to stop
    WriteFailed, // the input could not be written whole
    Failed,      // polling or reading failed
};

struct PumpResult {
    PumpEnd end = PumpEnd::Closed;
    std::string error; // WriteFailed, Failed: the system's reason
};

// Writes the input and reads both output streams of the child at the same time, so neither side waits
// on a full pipe, until one of the ends above. Once the child (`pid`, when set) has exited, its pipes
// are read for `exit_grace` more and then given up, whoever else (a process it left behind) still
// holds them. Output pipes that reached their end are closed; the others stay open, to be pumped
// again. The input is closed at every end, so the child sees its end and a second pump sends none of
// it again. A child that stops reading raises no SIGPIPE here: the write fails instead.
PumpResult pump_pipes(ChildProcess& child, const PumpIo& io, std::chrono::steady_clock::time_point deadline);
