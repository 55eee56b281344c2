#pragma once

#include "core/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The `claude` child of a job run: its own session and process group, stdin from /dev/null, both
// output streams read by a thread each.
struct JobChild {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::string> env;
    std::string tree_tag; // "NAME=value" of `env`: finds the run's orphans that left its tree
    std::chrono::milliseconds limit{60000};
    std::chrono::milliseconds output_wait{15000}; // for its output once it ended by itself
};

struct JobChildOutput {
    std::string stdout_text; // empty when not UTF-8 or not there in time
    std::string stderr_text;
    std::optional<int32_t> exit_code; // 128 + the signal for a child a signal ended
    bool timed_out = false;
};

// Runs the child to its end, or past its limit, when its whole tree is ended. The error is the
// message of an early failure: "start <program>: <reason>", or the system's reason when waiting failed.
Result<JobChildOutput> run_job_child(const JobChild& child);
