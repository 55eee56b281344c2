#pragma once

#include "core/unique_fd.hpp"

#include <sys/types.h>

// A started child as this process holds it: our ends of its pipes, each closed when it goes (one
// left closed takes no part), and its pid, not yet waited for.
struct ChildProcess {
    pid_t pid = -1;
    UniqueFd in;  // its standard input, when piped
    UniqueFd out; // its standard output, when captured
    UniqueFd err; // its standard error, when captured

    void close_pipes() {
        in.reset();
        out.reset();
        err.reset();
    }
};
