#pragma once

#include "core/json.hpp"
#include "transcripts/usage_cache.hpp"

#include <cstdint>
#include <string>
#include <vector>

class UsageFigures;
class UsageRescanWorker;

// One local calendar day of the report window, all main sessions with their subagents together.
struct UsageDay {
    std::string day; // "%Y-%m-%d"
    double cost = 0;
    Tokens tokens;
};

// The usage of one main session: inside the window in the report, over its whole history in the
// session rows. The subagent figures always cover every day.
struct UsageRow {
    std::string session;
    std::string cwd;
    double cost = 0;
    bool estimated = false; // judged on the whole history
    Tokens tokens;
    uint32_t agents = 0;
    Tokens agent_tokens;
    double agent_cost = 0;
    uint64_t messages = 0;
    uint64_t last_ms = 0;
    std::string model;
    uint64_t ctx_tokens = 0;
    uint64_t ctx_limit = 0;
};

struct UsageReport {
    std::vector<UsageDay> days;     // oldest first, the last one today
    std::vector<UsageRow> sessions; // sessions with tokens in the window, highest cost first
    double today = 0;
    double week = 0;                         // the newest 7 days of the window
    double month = 0;                        // the newest 30 days of the window
    std::vector<std::string> unknown_models; // ascending, each once
    std::string prices_as_of;
};

// The reports last served and what they were made of: asked again for the same days with nothing
// changed since, the kept one is the answer. Two windows are kept: the page asks for two.
struct UsageReportMemo {
    struct Kept {
        std::vector<std::string> window;
        UsageReport report;
    };
    static constexpr size_t most_kept = 2;
    uint64_t generation = 0; // of the figures they were made from
    std::vector<Kept> kept;  // the newest last
};

// The local dates of a window of `days` days ending on the day of `now_ms` (1 for 0, at most 366),
// oldest first. Steps whole calendar days from local noon, so a daylight-saving change neither
// skips nor repeats a date.
std::vector<std::string> usage_window_days(int64_t now_ms, uint32_t days);

// The report over `window` (dates as usage_window_days gives them); the caller holds the usage lock.
UsageReport usage_report_of(const Cache& cache, const std::vector<std::string>& window);
// The same, reusing the figures of the sessions that did not change since `figures` last served.
UsageReport usage_report_of(const Cache& cache, const std::vector<std::string>& window,
                            UsageFigures& figures);

// The rows of the main sessions named in `ids` over their whole history; the caller holds the lock.
std::vector<UsageRow> usage_session_rows(const Cache& cache, const std::vector<std::string>& ids);

// The usage report command: the worker scans for what is new first, then the report is read under
// the lock. Shared with the phone's usage request.
UsageReport usage_report_body(UsageRescanWorker& worker, UsageState& usage, uint32_t days);

// The session rows command: the cache as it stands (once the worker has read its file), no scan.
std::vector<UsageRow> usage_sessions_body(UsageRescanWorker& worker, UsageState& usage,
                                          const std::vector<std::string>& ids);

Json usage_row_write(const std::vector<UsageRow>& rows);
// The report's JSON. The phone gets the same value as the desktop: one writer for both.
Json usage_report_write(const UsageReport& report);
inline Json usage_report_phone_view(const UsageReport& report) { return usage_report_write(report); }
