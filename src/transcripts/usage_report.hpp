#pragma once

#include "core/json.hpp"
#include "transcripts/usage_cache.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UsageFigures;
class UsageRescanWorker;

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

// The answers last served and the windows they were written for: asked again for the same days with
// nothing changed since, the kept answer is the answer. Two windows are kept: the page asks for two.
// An answer outdated by a change lends its storage to the next one of its window, once nobody holds
// it any more, so a large answer is not allocated anew on every change.
struct UsageReportMemo {
    struct Kept {
        std::vector<std::string> window;
        std::shared_ptr<std::string> answer;
        bool current = false; // written from the figures of `generation`
    };
    static constexpr size_t most_kept = 2;
    uint64_t generation = 0;
    std::vector<Kept> kept; // the newest last
};

// The local dates of a window of `days` days ending on the day of `now_ms` (1 for 0, at most 366),
// oldest first. Steps whole calendar days from local noon, so a daylight-saving change neither
// skips nor repeats a date.
std::vector<std::string> usage_window_days(int64_t now_ms, uint32_t days);

// The report over `window` (dates as usage_window_days gives them), written straight into its JSON
// answer: an object with "days" (each {day, cost, tokens}, oldest first), "sessions" (the rows of the
// main sessions with tokens in the window, highest cost first), "today", "week" (the newest 7 days),
// "month" (the newest 30), "unknown_models" (ascending, each once) and "prices_as_of". The caller
// holds the usage lock.
std::string usage_report_write(const Cache& cache, const std::vector<std::string>& window);
// The same, reusing the figures of the sessions that did not change since `figures` last served, and
// the storage of `storage` for the text.
std::string usage_report_write(const Cache& cache, const std::vector<std::string>& window,
                               UsageFigures& figures, std::string storage = {});

// The rows of the main sessions named in `ids` over their whole history; the caller holds the lock.
std::vector<UsageRow> usage_session_rows(const Cache& cache, const std::vector<std::string>& ids);

// The usage report command: the worker scans for what is new first, then the answer is written
// under the lock, or the one kept for the same days is shared. Shared with the phone's usage request.
std::shared_ptr<const std::string> usage_report_body(UsageRescanWorker& worker, UsageState& usage,
                                                     uint32_t days);

// The session rows command: the cache as it stands (once the worker has read its file), no scan.
std::vector<UsageRow> usage_sessions_body(UsageRescanWorker& worker, UsageState& usage,
                                          const std::vector<std::string>& ids);

// The rows as a JSON array, each row an object with its 13 keys in the order of its fields.
std::string usage_row_write(const std::vector<UsageRow>& rows);
// The report's value for the phone: the desktop's answer read back, so one writer serves both.
Json usage_report_phone_view(const std::string& answer);
