#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the `claude` process of a run left behind.
struct RunOutput {
    std::string stdout_text; // empty when it was not UTF-8 or did not arrive in time
    std::string stderr_text;
    std::optional<int32_t> exit_code;
    bool timed_out = false;
    uint32_t timeout_min = 1;
    std::vector<std::pair<std::string, std::string>> secrets; // (name, plain value), the job's order
    uint64_t stdout_left_out = 0; // bytes between the start and the end of standard output, not kept
};

// The outcome fields of the run's record, read from Claude Code's JSON result and its final
// "STATUS: ok|attention" line; the secrets' values are masked in every text.
struct RunOutcome {
    std::string status; // "ok", "attention", "error" or "timeout"
    std::string summary;
    std::string report;
    std::optional<std::string> error;
    std::optional<std::string> session_id;
    std::optional<double> cost_usd;
    std::optional<uint64_t> turns;
};

RunOutcome derive_run_outcome(const RunOutput& output);
