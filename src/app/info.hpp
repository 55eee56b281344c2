#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the application found about its own installation, gathered afresh for every call.
struct InfoFacts {
    std::string data_dir;
    std::string exe;
    std::optional<std::string> claude;
    std::optional<uint16_t> hook_port;
    bool global_hooks = false;
    std::string user_settings;
    std::optional<std::string> startup_error;
    std::string log_file;
    std::optional<std::string> session_hooks_file;
    std::optional<uint16_t> phone_port;
    size_t paired_phones = 0;
    size_t connected_phones = 0;
    std::vector<std::string> running_consoles;
    std::optional<uint64_t> update_first_check_ms; // none: the page's own delay
};

Json app_info_json(const InfoFacts& facts);

// The plain-text report: fixed lines, an empty line, then at most the last 200 log lines.
std::string diagnostics_report(const InfoFacts& facts, const std::vector<std::string>& log_lines);

// The last 200 lines of the log, reaching into the rotated file when the current one holds fewer.
std::vector<std::string> last_log_lines();

// Where job secrets are sealed, for the report.
std::string seal_key_description();
