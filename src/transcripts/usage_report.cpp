/*
 * Turns the tallied usage cache into the report's JSON answer and into the rows of chosen
 * sessions. A report first lets the worker refresh, fixes the window of dates, then under the
 * usage lock asks the memo for a kept answer and writes a new one only when the figures or the
 * window changed. The session rows skip both memo and kept figures: they are worked out afresh
 * from the cache. Both paths fill and write their rows through the same two helpers, so a row has
 * the same keys in either.
 */
#include "transcripts/usage_report.hpp"

#include "core/json_writer.hpp"
#include "core/time.hpp"
#include "transcripts/usage_cost.hpp"
#include "transcripts/usage_figures.hpp"
#include "transcripts/usage_price.hpp"
#include "transcripts/usage_worker.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

constexpr uint32_t most_days = 366;
// Given to a row whose model has no entry in the price table.
constexpr uint64_t unknown_ctx_limit = 1'000'000;

// Returns a reference in both cases: the shared empty list is static, so it outlives the call when
// the session has no subagents.
const std::vector<const FileState*>& agents_of(const AgentsBySession& by_session,
                                               const std::string& session) {
    static const std::vector<const FileState*> none;
    auto found = by_session.find(session);
    return found != by_session.end() ? found->second : none;
}

// Cost and tokens come in separately because the report passes the window's share and the session
// rows the whole history. Every field of the row is assigned, which is what lets a caller reuse
// one row without values left over from the previous session.
void usage_row_fill(UsageRow& row, const FileState& main, const SessionFigures& cost, double row_cost,
                    const Tokens& row_tokens) {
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
}

// The newest `count` days of the window, added from today backwards.
double newest_days_cost(const std::vector<WindowFigures::Day>& days, size_t count) {
    double sum = 0;
    // The days run oldest first, so this counts from the back. The smaller bound keeps the index
    // from passing below zero: with 3 days and a count of 7 it adds all 3, so over a short window
    // the week equals the window's whole cost.
    for (size_t i = 0; i < std::min(count, days.size()); ++i)
        sum += days[days.size() - 1 - i].cost;
    return sum;
}

void row_write(JsonWriter& writer, const UsageRow& row) {
    writer.object([&] {
        writer.key("session"), writer.text(row.session);
        writer.key("cwd"), writer.text(row.cwd);
        writer.key("cost"), writer.real(row.cost);
        writer.key("estimated"), writer.boolean(row.estimated);
        writer.key("tokens"), usage_tokens_write(writer, row.tokens);
        writer.key("agents"), writer.number(row.agents);
        writer.key("agent_tokens"), usage_tokens_write(writer, row.agent_tokens);
        writer.key("agent_cost"), writer.real(row.agent_cost);
        writer.key("messages"), writer.number(row.messages);
        writer.key("last_ms"), writer.number(row.last_ms);
        writer.key("model"), writer.text(row.model);
        writer.key("ctx_tokens"), writer.number(row.ctx_tokens);
        writer.key("ctx_limit"), writer.number(row.ctx_limit);
    });
}

// Dates and figures are paired by position, so `days` must hold at least one entry per date of
// `window`.
void days_write(JsonWriter& writer, const std::vector<std::string>& window,
                const std::vector<WindowFigures::Day>& days) {
    writer.array([&] {
        for (size_t at = 0; at < window.size(); ++at) {
            writer.object([&] {
                writer.key("day"), writer.text(window[at]);
                writer.key("cost"), writer.real(days[at].cost);
                writer.key("tokens"), usage_tokens_write(writer, days[at].tokens);
            });
        }
    });
}

// The rows, each made in one reused row so that no row costs an allocation; the models without a
// price of the sessions listed.
std::set<std::string_view> sessions_write(JsonWriter& writer, const std::vector<WindowSession>& sessions) {
    // The views borrow their text from the file states, so the set must be used up while the cache
    // stays unchanged. It also gives the ascending order without repeats.
    std::set<std::string_view> models;
    UsageRow row;
    writer.array([&] {
        for (const WindowSession& session : sessions) {
            // These come from the session's whole history: a model used outside the window is
            // named too.
            models.insert(session.main->unknown_models.begin(), session.main->unknown_models.end());
            for (const FileState* agent : *session.agents)
                models.insert(agent->unknown_models.begin(), agent->unknown_models.end());
            usage_row_fill(row, *session.main, *session.figures, session.cost, session.tokens);
            row_write(writer, row);
        }
    });
    return models;
}

// About the answer's length, so that its text is made in one allocation.
size_t answer_size(const std::vector<std::string>& window, const std::vector<WindowSession>& sessions) {
    // For 30 days and no sessions this gives 512 + 30 * 120 = 4112 bytes. It is only a reserve; a
    // longer answer still fits by growing.
    constexpr size_t day_bytes = 120, row_bytes = 340, rest_bytes = 512;
    size_t size = rest_bytes + window.size() * day_bytes;
    for (const WindowSession& session : sessions)
        size +=
            row_bytes + session.main->session.size() + session.main->cwd.size() + session.main->model.size();
    return size;
}

// The kept answer for `window` when the figures did not change since it was written, else a new one.
std::shared_ptr<const std::string> memo_answer(UsageReportMemo& memo, const Cache& cache,
                                               std::vector<std::string> window, UsageFigures& figures) {
    // Outdated entries are marked, not dropped, because their storage can serve the next answer.
    if (memo.generation != figures.generation()) {
        for (UsageReportMemo::Kept& kept : memo.kept)
            kept.current = false;
        memo.generation = figures.generation();
    }
    // The dates themselves are compared, not their number, so after midnight the same request no
    // longer matches yesterday's answer.
    auto same = std::find_if(memo.kept.begin(), memo.kept.end(),
                             [&](const UsageReportMemo::Kept& kept) { return kept.window == window; });
    if (same != memo.kept.end() && same->current)
        return same->answer;
    if (same == memo.kept.end()) {
        // The entry added first goes; being served again does not move an entry back.
        if (memo.kept.size() == UsageReportMemo::most_kept)
            memo.kept.erase(memo.kept.begin());
        same = memo.kept.insert(memo.kept.end(), {std::move(window), nullptr, false});
    }
    // Under the lock nobody can take another hold of it: alone, it is free to be written over.
    std::string storage;
    // If a caller still holds the answer, its text must not change under it: the storage then
    // stays empty and a new string is made.
    if (same->answer && same->answer.use_count() == 1)
        storage = std::move(*same->answer);
    same->answer =
        std::make_shared<std::string>(usage_report_write(cache, same->window, figures, std::move(storage)));
    // Set only after the write, so an exception on the way leaves the entry outdated rather than
    // served.
    same->current = true;
    return same->answer;
}

} // namespace

std::vector<std::string> usage_window_days(int64_t now_ms, uint32_t days) {
    const uint32_t count = days == 0 ? 1 : std::min(days, most_days);
    time_t now = static_cast<time_t>(now_ms / 1000);
    struct tm today {};
    localtime_r(&now, &today);
    std::vector<std::string> window;
    window.reserve(count);
    // The test comes before the decrement: a count of 3 yields 2, 1, 0, the oldest day first and
    // today last.
    for (uint32_t back = count; back-- > 0;) {
        struct tm noon {};
        noon.tm_year = today.tm_year;
        noon.tm_mon = today.tm_mon;
        // May be zero or negative, which mktime carries into the month before: 2 March less 3 days
        // is day -1, or 27 February outside a leap year.
        noon.tm_mday = today.tm_mday - static_cast<int>(back);
        noon.tm_hour = 12;
        // Lets mktime decide whether daylight saving holds on that date, instead of taking over
        // today's setting.
        noon.tm_isdst = -1;
        time_t at = std::mktime(&noon); // normalises the date
        window.push_back(local_date(static_cast<int64_t>(at) * 1000));
    }
    return window;
}

// Empty figures make every session be worked out from the cache; nothing is kept afterwards.
std::string usage_report_write(const Cache& cache, const std::vector<std::string>& window) {
    UsageFigures fresh;
    return usage_report_write(cache, window, fresh);
}

std::string usage_report_write(const Cache& cache, const std::vector<std::string>& window,
                               UsageFigures& figures, std::string storage) {
    WindowFigures& seen = figures.window(cache, window);
    // Trims the list that `figures` lends, in place. The day figures stay untouched, so the sums
    // below do not depend on which rows are left.
    std::erase_if(seen.sessions, [](const WindowSession& session) { return session.tokens.sum() == 0; });
    // Equal costs keep the order listed, as a stable sort would, without its buffer. A cost that is
    // no number goes last rather than breaking the order.
    auto rank = [](double cost) { return std::isnan(cost) ? -HUGE_VAL : cost; };
    std::sort(seen.sessions.begin(), seen.sessions.end(),
              [&](const WindowSession& a, const WindowSession& b) {
                  // Costs 2, 5, 2 listed as 0, 1, 2 come out as 1, 0, 2.
                  return rank(a.cost) != rank(b.cost) ? rank(a.cost) > rank(b.cost) : a.order < b.order;
              });
    JsonWriter writer;
    writer.out = std::move(storage);
    writer.out.clear();
    writer.out.reserve(answer_size(window, seen.sessions));
    writer.object([&] {
        writer.key("days"), days_write(writer, window, seen.days);
        writer.key("sessions");
        // Writes the rows and gathers the models in one pass, so it has to run before
        // "unknown_models" is written.
        std::set<std::string_view> models = sessions_write(writer, seen.sessions);
        writer.key("today"), writer.real(newest_days_cost(seen.days, 1));
        writer.key("week"), writer.real(newest_days_cost(seen.days, 7));
        writer.key("month"), writer.real(newest_days_cost(seen.days, 30));
        writer.key("unknown_models"), writer.array([&] {
            for (std::string_view model : models)
                writer.text(model);
        });
        writer.key("prices_as_of"), writer.text(prices_as_of);
    });
    return std::move(writer.out);
}

// Rows follow the cache's order, not that of `ids`. An id without a transcript gives no row, and a
// repeated id adds none.
std::vector<UsageRow> usage_session_rows(const Cache& cache, const std::vector<std::string>& ids) {
    std::vector<UsageRow> rows;
    const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
    if (wanted.empty())
        return rows;
    // Indexed once, so each wanted session costs a look-up rather than a walk over all subagents.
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
        usage_row_fill(rows.emplace_back(), main, figures, total, tokens);
    }
    return rows;
}

std::shared_ptr<const std::string> usage_report_body(UsageRescanWorker& worker, UsageState& usage,
                                                     uint32_t days) {
    // The one scanner reads what is new; a report never walks the transcripts beside it.
    worker.refresh();
    std::vector<std::string> window = usage_window_days(now_ms(), days);
    // Taken only after the refresh and held until the answer is chosen. The shared pointer keeps
    // that text alive for the caller once the lock is gone.
    std::lock_guard guard(usage.lock);
    if (!usage.figures)
        usage.figures = std::make_shared<UsageFigures>();
    if (!usage.last_report)
        usage.last_report = std::make_shared<UsageReportMemo>();
    return memo_answer(*usage.last_report, usage.cache, std::move(window), *usage.figures);
}

// The rows own copies of their texts, so they may be used after the lock is released.
std::vector<UsageRow> usage_sessions_body(UsageRescanWorker& worker, UsageState& usage,
                                          const std::vector<std::string>& ids) {
    worker.wait_loaded();
    std::lock_guard guard(usage.lock);
    return usage_session_rows(usage.cache, ids);
}

std::string usage_row_write(const std::vector<UsageRow>& rows) {
    JsonWriter writer;
    writer.array([&] {
        for (const UsageRow& row : rows)
            row_write(writer, row);
    });
    return std::move(writer.out);
}

// An answer that does not parse becomes a JSON null.
Json usage_report_phone_view(const std::string& answer) {
    auto value = json_parse(answer);
    return value ? std::move(*value) : Json(nullptr);
}
