#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A standing order to run Claude Code unattended in one folder. Fields in their stored order.
struct Permissions {
    bool read = false;
    bool web_search = false;
    bool web_fetch = false;
    bool edit = false;
    std::vector<std::string> commands; // command patterns the run may execute
    bool full_auto = false;            // anything a session in auto mode may do
};

struct SecretEntry {
    std::string name;   // the environment variable
    std::string sealed; // the value as seal_secret gave it; the plain value is never stored
};

struct Job {
    std::string id; // also names the job's folder of run records
    std::string name;
    std::string folder;
    std::string prompt;
    std::string cron;
    bool enabled = false;
    Permissions permissions;
    std::string notify; // stored as the pages send it
    uint32_t timeout_min = 10;
    std::optional<std::string> model;
    std::vector<SecretEntry> secrets;
    uint64_t created_ms = 0;
    uint64_t last_handled_ms = 0; // the schedule is handled up to this time
    std::optional<double> max_cost;
    std::optional<std::string> kind;        // "review" for a review job, judge_job_kind for a judge
    std::optional<std::string> review_last; // "<HEAD> <snapshot tree>" of the last review
};

// The kind of the job that judges tries: it may use its permissions' tools and nothing that a
// settings file allows beside them.
inline constexpr const char* judge_job_kind = "judge";

Json permissions_to_value(const Permissions& permissions);
// Every key may be missing (false, no commands); a present key must hold its type.
Result<Permissions> permissions_from_value(const Json& value, const std::string& path = "permissions.");

Json job_to_value(const Job& job);
Result<Job> job_from_value(const Json& value);
