#include "transcripts/usage_report.hpp"

#include "core/time.hpp"
#include "transcripts/usage_cost.hpp"
#include "transcripts/usage_figures.hpp"
#include "transcripts/usage_price.hpp"
#include "transcripts/usage_worker.hpp"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t most_days = 366;
constexpr uint64_t unknown_ctx_limit = 1'000'000;

const std::vector<const FileState*>& agents_of(const AgentsBySession& by_session,
                                               const std::string& session) {
    static const std::vector<const FileState*> none;
    auto found = by_session.find(session);
    return found != by_session.end() ? found->second : none;
}

UsageRow usage_row(const FileState& main, const SessionFigures& cost, double row_cost,
                   const Tokens& row_tokens) {
    UsageRow row;
    row.session = main.session;
    row.cwd = main.cwd;
    row.cost = row_cost;
    row.estimated = cost.estimated;
    row.tokens = row_tokens;
    row.agents = cost.agents;
    row.agent_tokens = cost.agent_tokens;
    row.agent_cost = cost.agent_cost;
    row.messages = main.messages;
    row.last_ms = main.last_ms;
    row.model = main.model;
    row.ctx_tokens = main.ctx_tokens;
    auto price = model_price(main.model);
    row.ctx_limit = price ? price->ctx_limit : unknown_ctx_limit;
    return row;
}

// The newest `count` days of the window, added from today backwards.
double newest_days_cost(const std::vector<UsageDay>& days, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < std::min(count, days.size()); ++i)
        sum += days[days.size() - 1 - i].cost;
    return sum;
}

Json tokens_write(const Tokens& tokens) {
    return Json{{"input", tokens.input},
                {"output", tokens.output},
                {"cache_read", tokens.cache_read},
                {"cache_write", tokens.cache_write}};
}

Json row_write(const UsageRow& row) {
    return Json{{"session", row.session},
                {"cwd", row.cwd},
                {"cost", row.cost},
                {"estimated", row.estimated},
                {"tokens", tokens_write(row.tokens)},
                {"agents", row.agents},
                {"agent_tokens", tokens_write(row.agent_tokens)},
                {"agent_cost", row.agent_cost},
                {"messages", row.messages},
                {"last_ms", row.last_ms},
                {"model", row.model},
                {"ctx_tokens", row.ctx_tokens},
                {"ctx_limit", row.ctx_limit}};
}

// The kept report of `window` when the figures did not change since it was made, else a new one.
UsageReport memo_report(UsageReportMemo& memo, const Cache& cache, std::vector<std::string> window,
                        UsageFigures& figures) {
    if (memo.generation != figures.generation()) {
        memo.kept.clear();
        memo.generation = figures.generation();
    }
    for (const UsageReportMemo::Kept& kept : memo.kept)
        if (kept.window == window)
            return kept.report;
    UsageReport report = usage_report_of(cache, window, figures);
    if (memo.kept.size() == UsageReportMemo::most_kept)
        memo.kept.erase(memo.kept.begin());
    memo.kept.push_back({std::move(window), report});
    return report;
}

} // namespace

std::vector<std::string> usage_window_days(int64_t now_ms, uint32_t days) {
    const uint32_t count = days == 0 ? 1 : std::min(days, most_days);
    time_t now = static_cast<time_t>(now_ms / 1000);
    struct tm today {};
    localtime_r(&now, &today);
    std::vector<std::string> window;
    window.reserve(count);
    for (uint32_t back = count; back-- > 0;) {
        struct tm noon {};
        noon.tm_year = today.tm_year;
        noon.tm_mon = today.tm_mon;
        noon.tm_mday = today.tm_mday - static_cast<int>(back);
        noon.tm_hour = 12;
        noon.tm_isdst = -1;
        time_t at = std::mktime(&noon); // normalises the date
        window.push_back(local_date(static_cast<int64_t>(at) * 1000));
    }
    return window;
}

UsageReport usage_report_of(const Cache& cache, const std::vector<std::string>& window) {
    UsageFigures fresh;
    return usage_report_of(cache, window, fresh);
}

UsageReport usage_report_of(const Cache& cache, const std::vector<std::string>& window,
                            UsageFigures& figures) {
    UsageReport report;
    report.prices_as_of = prices_as_of;
    WindowFigures seen = figures.window(cache, window);
    for (size_t at = 0; at < window.size(); ++at)
        report.days.push_back(UsageDay{window[at], seen.days[at].cost, seen.days[at].tokens});
    // Sorted before the rows are made: each row's texts are copied once, in their place.
    std::erase_if(seen.sessions, [](const WindowSession& session) { return session.tokens.sum() == 0; });
    std::stable_sort(seen.sessions.begin(), seen.sessions.end(),
                     [](const WindowSession& a, const WindowSession& b) { return a.cost > b.cost; });
    std::set<std::string> models;
    report.sessions.reserve(seen.sessions.size());
    for (const WindowSession& session : seen.sessions) {
        models.insert(session.main->unknown_models.begin(), session.main->unknown_models.end());
        for (const FileState* agent : *session.agents)
            models.insert(agent->unknown_models.begin(), agent->unknown_models.end());
        report.sessions.push_back(usage_row(*session.main, *session.figures, session.cost, session.tokens));
    }
    report.today = newest_days_cost(report.days, 1);
    report.week = newest_days_cost(report.days, 7);
    report.month = newest_days_cost(report.days, 30);
    report.unknown_models.assign(models.begin(), models.end());
    return report;
}

std::vector<UsageRow> usage_session_rows(const Cache& cache, const std::vector<std::string>& ids) {
    std::vector<UsageRow> rows;
    const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
    if (wanted.empty())
        return rows;
    AgentsBySession by_session = usage_agents_by_session(cache.agents);
    for (const auto& [path, main] : cache.files) {
        if (!wanted.contains(main.session))
            continue;
        SessionFigures figures = session_figures(main, agents_of(by_session, main.session));
        double total = 0;
        Tokens tokens;
        for (const SessionFigures::Day& day : figures.days) {
            total += day.cost;
            tokens += day.tokens;
        }
        rows.push_back(usage_row(main, figures, total, tokens));
    }
    return rows;
}

UsageReport usage_report_body(UsageRescanWorker& worker, UsageState& usage, uint32_t days) {
    // The one scanner reads what is new; a report never walks the transcripts beside it.
    worker.refresh();
    std::vector<std::string> window = usage_window_days(now_ms(), days);
    std::lock_guard guard(usage.lock);
    if (!usage.figures)
        usage.figures = std::make_shared<UsageFigures>();
    if (!usage.last_report)
        usage.last_report = std::make_shared<UsageReportMemo>();
    return memo_report(*usage.last_report, usage.cache, std::move(window), *usage.figures);
}

std::vector<UsageRow> usage_sessions_body(UsageRescanWorker& worker, UsageState& usage,
                                          const std::vector<std::string>& ids) {
    worker.wait_loaded();
    std::lock_guard guard(usage.lock);
    return usage_session_rows(usage.cache, ids);
}

Json usage_row_write(const std::vector<UsageRow>& rows) {
    Json array = Json::array();
    for (const UsageRow& row : rows)
        array.push_back(row_write(row));
    return array;
}

Json usage_report_write(const UsageReport& report) {
    Json days = Json::array();
    for (const UsageDay& day : report.days)
        days.push_back(Json{{"day", day.day}, {"cost", day.cost}, {"tokens", tokens_write(day.tokens)}});
    return Json{{"days", std::move(days)},
                {"sessions", usage_row_write(report.sessions)},
                {"today", report.today},
                {"week", report.week},
                {"month", report.month},
                {"unknown_models", report.unknown_models},
                {"prices_as_of", report.prices_as_of}};
}
