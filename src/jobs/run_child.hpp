#pragma once

#include "core/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The `claude` child of a job run: its own session and process group, stdin from /dev/null, both
// output streams read while it runs, and given up a moment after it has exited.
struct JobChild {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::string> env;
    std::string tree_tag; // "NAME=value" of `env`: finds the run's orphans that left its tree
    std::chrono::milliseconds limit{60000};
};

struct JobChildOutput {
    // The start and the end of each stream, with a note of what was left out between; empty when
    // what was kept is not UTF-8.
    std::string stdout_text;
    std::string stderr_text;
    uint64_t stdout_left_out = 0;
    std::optional<int32_t> exit_code; // 128 + the signal for a child a signal ended
    bool timed_out = false;
};

// Runs the child to its end, or past its limit, when its whole tree is ended. The error is the
// message of an early failure: "start <program>: <reason>", or the system's reason when waiting failed.
Result<JobChildOutput> run_job_child(const JobChild& child);
