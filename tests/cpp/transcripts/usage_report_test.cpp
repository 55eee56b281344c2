// The usage report and the session rows over a small cache: the window of local days (daylight
// saving included), the totals, which sessions get a row, the models without a price.
#include "transcripts/usage_report.hpp"

#include "core/time.hpp"
#include "transcripts/usage_figures.hpp"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// The process's time zone for one test.
class TimeZone {
public:
    // The old value is copied before setenv, which may overwrite the text getenv points to. tzset
    // makes the C library take up the new zone.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts the variable back even when an ASSERT leaves the test early, so later tests in the
    // process do not run in this zone.
    ~TimeZone() {
        if (old_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }

private:
    std::string old_;
};

// For well-formed literals only: the parse result is dereferenced without a check.
int64_t utc_ms(const char* text) { return *rfc3339_ms(text); }

TEST(UsageWindow, StepsWholeCalendarDaysAcrossDaylightSavingChanges) {
    // The zone has to be set before the first call of usage_window_days, which takes its dates
    // from local time.
    TimeZone berlin("Europe/Berlin");
    struct Case {
        const char* now;
        uint32_t days;
        std::vector<std::string> window;
    };
    // A window lists its dates oldest first and ends with the local date of now. A count of 0
    // gives the same single day as 1 would.
    const Case cases[] = {
        // 00:30 on the day after the spring change: 24 hours earlier is still 2026-03-28.
        {"2026-03-29T22:30:00Z", 3, {"2026-03-28", "2026-03-29", "2026-03-30"}},
        // 23:30 on the day of the autumn change: 24 hours earlier is the same date.
        {"2026-10-25T22:30:00Z", 3, {"2026-10-23", "2026-10-24", "2026-10-25"}},
        {"2026-10-25T23:30:00Z", 2, {"2026-10-25", "2026-10-26"}},
        // Local time, not UTC: 23:30 UTC is already the next day in Berlin.
        {"2026-12-31T23:30:00Z", 2, {"2026-12-31", "2027-01-01"}},
        {"2026-06-15T10:00:00Z", 0, {"2026-06-15"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(usage_window_days(utc_ms(c.now), c.days), c.window) << c.now << " " << c.days;

    // A count of 1000 is cut to 366 dates, which from 2025-06-15 to 2026-06-15 is both ends
    // included.
    std::vector<std::string> year = usage_window_days(utc_ms("2026-06-15T10:00:00Z"), 1000);
    // Stops here on a wrong size, since front() and back() need a vector that is not empty.
    ASSERT_EQ(year.size(), 366u);
    EXPECT_EQ(year.front(), "2025-06-15");
    EXPECT_EQ(year.back(), "2026-06-15");
    // Dates in this form sort as text. 366 strictly rising dates between two ends that are 365
    // days apart also leave no room for a gap.
    for (size_t i = 1; i < year.size(); ++i)
        ASSERT_LT(year[i - 1], year[i]) << "each date once, in order";
}

// The cost goes into the tail estimate, and session() sets no tally, so a day costs exactly the
// estimate given here.
DayAgg spent(double estimate, uint64_t input) {
    DayAgg day;
    day.est_tail = estimate;
    day.tokens.input = input;
    return day;
}

// One message is counted for each day, so a state without days has none. The count is read from
// state.days because the parameter has been moved from by then.
FileState session(const std::string& id, std::map<std::string, DayAgg> days,
                  const std::string& model = "claude-opus-4-7") {
    FileState state;
    state.session = id;
    state.cwd = "/home/u/" + id;
    state.days = std::move(days);
    state.messages = state.days.size();
    state.model = model;
    state.last_ms = 1000;
    state.ctx_tokens = 5000;
    return state;
}

// Fixed dates from 2026-12-07 to 2026-12-16, so the expected sums do not depend on the clock or
// the time zone.
std::vector<std::string> ten_days() {
    std::vector<std::string> window;
    for (int day = 7; day <= 16; ++day)
        window.push_back("2026-12-" + std::string(day < 10 ? "0" : "") + std::to_string(day));
    return window;
}

TEST(UsageReport, SumsTheWindowAndListsSessionsByCost) {
    Cache cache;
    // Both days lie in the window, but 2026-12-09 is outside the last seven days, so its 2 counts
    // for the month and not for the week.
    cache.files["/p/a.jsonl"] = session("a", {{"2026-12-16", spent(1, 10)}, {"2026-12-09", spent(2, 20)}});
    cache.files["/p/b.jsonl"] =
        session("b", {{"2026-12-15", spent(4, 40)}, {"2026-11-01", spent(100, 1000)}});
    // All before the window: no row, nothing added.
    cache.files["/p/old.jsonl"] = session("old", {{"2026-12-06", spent(50, 500)}});
    // No price: a row at cost 0, its model named.
    FileState unpriced = session("c", {{"2026-12-10", spent(0, 7)}}, "claude-sonnet-4-5");
    unpriced.unknown_models = {"claude-sonnet-4-5"};
    cache.files["/p/c.jsonl"] = unpriced;
    // A subagent of "b" (counted in b's tokens, all its days in agent figures) and one whose
    // session has no main transcript (counted nowhere).
    FileState helper = session("b", {{"2026-12-15", spent(0.5, 5)}, {"2026-10-01", spent(3, 30)}});
    helper.unknown_models = {"claude-x-9"};
    cache.agents["/p/b/subagents/h.jsonl"] = helper;
    // Were it counted, its 9 would turn today's 1 into 10.
    cache.agents["/p/gone/subagents/h.jsonl"] = session("gone", {{"2026-12-16", spent(9, 90)}});

    Json report = Json::parse(usage_report_write(cache, ten_days()));

    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items())
        keys.push_back(key);
    // The order is checked as well as the names, and it is not alphabetical, so the writer and the
    // parsed Json both have to keep it.
    EXPECT_EQ(keys, (std::vector<std::string>{"days", "sessions", "today", "week", "month", "unknown_models",
                                              "prices_as_of"}));
    ASSERT_EQ(report["days"].size(), 10u);
    EXPECT_EQ(report["days"][0], Json::parse(R"({"day":"2026-12-07","cost":0.0,
        "tokens":{"input":0,"output":0,"cache_read":0,"cache_write":0}})"));
    EXPECT_EQ(report["days"][9]["day"], "2026-12-16");
    EXPECT_EQ(report["days"][9]["tokens"]["input"], 10);
    // Index 8 is 2026-12-15: 40 of b and 5 of its subagent, at 4 + 0.5 = 4.5.
    EXPECT_EQ(report["days"][8]["tokens"]["input"], 45);
    EXPECT_DOUBLE_EQ(report["days"][8]["cost"].get<double>(), 4.5);
    EXPECT_DOUBLE_EQ(report["today"].get<double>(), 1);
    // The week is the last seven dates, from 2026-12-10: 1 + 4.5 + 0 = 5.5. The month adds the 2
    // of 2026-12-09, giving 7.5.
    EXPECT_DOUBLE_EQ(report["week"].get<double>(), 5.5);
    EXPECT_DOUBLE_EQ(report["month"].get<double>(), 7.5);
    // Models named by a main transcript and by a subagent end up in one list.
    EXPECT_EQ(report["unknown_models"], Json::parse(R"(["claude-sonnet-4-5","claude-x-9"])"));
    EXPECT_EQ(report["prices_as_of"], "2026-09-25");

    // Sorted by cost, highest first: b at 4.5, a at 3, c at 0.
    ASSERT_EQ(report["sessions"].size(), 3u);
    // Cost and tokens stop at the window, so the 100 of 2026-11-01 is left out. The agent figures
    // do not: 0.5 + 3 = 3.5 and 5 + 30 = 35. The 2 messages are b's own, the one before the window
    // included, without those of the subagent.
    EXPECT_EQ(report["sessions"][0],
              Json::parse(R"({"session":"b","cwd":"/home/u/b","cost":4.5,"estimated":true,
        "tokens":{"input":45,"output":0,"cache_read":0,"cache_write":0},"agents":1,
        "agent_tokens":{"input":35,"output":0,"cache_read":0,"cache_write":0},"agent_cost":3.5,
        "messages":2,"last_ms":1000,"model":"claude-opus-4-7","ctx_tokens":5000,"ctx_limit":1000000})"));
    EXPECT_EQ(report["sessions"][1]["session"], "a");
    EXPECT_EQ(report["sessions"][2]["session"], "c");
    EXPECT_EQ(report["sessions"][2]["cost"], 0.0);
    EXPECT_EQ(report["sessions"][2]["ctx_limit"], 1000000);
}

TEST(UsageReport, WindowEdgesAndAnEmptyCache) {
    Cache cache;
    cache.files["/p/a.jsonl"] = session("a", {{"2026-12-16", spent(1, 10)}, {"2026-12-10", spent(2, 20)}});
    // Gives the number of days, then today, week and month, for a window of the given length
    // ending on 2026-12-16.
    auto totals = [&](uint32_t days) {
        Json report =
            Json::parse(usage_report_write(cache, usage_window_days(utc_ms("2026-12-16T12:00:00Z"), days)));
        return std::vector<double>{static_cast<double>(report["days"].size()), report["today"],
                                   report["week"], report["month"]};
    };
    // Early enough although it follows the lambda, because the window is worked out when the
    // lambda is called.
    TimeZone utc("UTC");
    EXPECT_EQ(totals(0), (std::vector<double>{1, 1, 1, 1}));
    // Five days start at 2026-12-12, so even the week misses the 2 of 2026-12-10; ten days reach
    // it, and 1 + 2 = 3.
    EXPECT_EQ(totals(5), (std::vector<double>{5, 1, 1, 1}));
    EXPECT_EQ(totals(10), (std::vector<double>{10, 1, 3, 3}));
    EXPECT_EQ(totals(1000)[0], 366);

    // Without sessions the window still lists all its days, and the lists are empty arrays, not
    // null.
    Json empty = Json::parse(usage_report_write(Cache{}, ten_days()));
    EXPECT_EQ(empty["days"].size(), 10u);
    EXPECT_EQ(empty["sessions"], Json::array());
    EXPECT_EQ(empty["unknown_models"], Json::array());
    EXPECT_EQ(empty["month"], 0.0);
}

// What a scan does to a state: another day's message counted.
void grows(FileState& state, const std::string& day, double estimate) {
    // The subscript makes the day if the state does not have it yet, so a state can grow into a
    // new day as well as within an old one.
    state.days[day].est_tail += estimate;
    state.days[day].tokens.input += 1;
}

// The report keeps each session's figures between its runs: after every kind of change it still
// says what a report worked out afresh says.
TEST(UsageReport, KeptFiguresFollowEveryChange) {
    Cache cache;
    cache.files["/p/a.jsonl"] = session("a", {{"2026-12-16", spent(1, 10)}});
    cache.files["/p/b.jsonl"] = session("b", {{"2026-12-15", spent(4, 40)}});
    cache.files["/p/c.jsonl"] = session("c", {{"2026-12-14", spent(2, 20)}});
    cache.agents["/p/b/subagents/1.jsonl"] = session("b", {{"2026-12-15", spent(0.5, 5)}});
    UsageFigures kept;
    auto same = [&](const char* after) {
        // Compares the written text, so the order of the rows and the form of the numbers have to
        // agree too, not just the sums.
        EXPECT_EQ(usage_report_write(cache, ten_days(), kept), usage_report_write(cache, ten_days()))
            << after;
    };
    // As a scan hands its changes over.
    auto scanned = [&](std::vector<std::string> files, std::vector<std::string> agents) {
        // Comes after the change to the cache and before the next report: kept is told just the
        // paths and finds the new states in the cache.
        kept.changed(cache, UsageChanges{std::move(files), std::move(agents)});
    };
    same("the first report");
    same("nothing changed");
    grows(cache.files["/p/a.jsonl"], "2026-12-16", 3);
    scanned({"/p/a.jsonl"}, {});
    same("a main transcript grew");
    // The new cost falls on a day this subagent did not have, and lifts b from 4.5 to 11.5.
    grows(cache.agents["/p/b/subagents/1.jsonl"], "2026-12-16", 7);
    scanned({}, {"/p/b/subagents/1.jsonl"});
    same("a subagent grew");
    // c goes from 2 to 11 and passes a, so the order of the rows changes too.
    cache.agents["/p/c/subagents/2.jsonl"] = session("c", {{"2026-12-13", spent(9, 90)}});
    scanned({}, {"/p/c/subagents/2.jsonl"});
    same("a new subagent");
    cache.files["/p/d.jsonl"] = session("d", {{"2026-12-12", spent(20, 2)}});
    cache.agents["/p/e/subagents/3.jsonl"] = session("e", {{"2026-12-12", spent(1, 1)}});
    scanned({"/p/d.jsonl"}, {"/p/e/subagents/3.jsonl"});
    same("a new session, and a subagent whose session is not there yet");
    // The scan names the main transcript alone, yet the subagent handed over earlier has to be
    // counted now: e costs 2 + 1 = 3.
    cache.files["/p/e.jsonl"] = session("e", {{"2026-12-11", spent(2, 2)}});
    scanned({"/p/e.jsonl"}, {});
    same("the session of that subagent");
    // Replaces the state instead of adding to it: the 4 on 2026-12-16 has to go, and 0.25 appears
    // on 2026-12-10.
    cache.files["/p/a.jsonl"] = session("a", {{"2026-12-10", spent(0.25, 1)}});
    scanned({"/p/a.jsonl"}, {});
    same("a transcript rewritten shorter and read again, out of the days it had");
    cache.agents.erase("/p/c/subagents/2.jsonl");
    cache.files.erase("/p/b.jsonl");
    // Nothing is handed over as changed here, so the reset is what makes the kept figures forget
    // the erased entries. The subagent of b stays in the cache without its session.
    kept.reset();
    same("the cache read anew without some");
}

TEST(UsageSessions, RowsOfTheNamedSessionsOverTheirWholeHistory) {
    Cache cache;
    cache.files["/p/a.jsonl"] = session("a", {{"2026-01-01", spent(1, 10)}, {"2026-12-16", spent(2, 20)}});
    cache.agents["/p/a/subagents/x.jsonl"] = session("a", {{"2026-06-01", spent(0.5, 5)}});
    FileState quiet; // neither a counted message nor a cost-state record
    quiet.session = "quiet";
    cache.files["/p/quiet.jsonl"] = quiet;

    // No window applies here: 1 + 2 + 0.5 = 3.5 and 10 + 20 + 5 = 35. The unknown id gives no row
    // and no error.
    Json rows = Json::parse(usage_row_write(usage_session_rows(cache, {"a", "missing"})));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["agents"], 1);
    EXPECT_DOUBLE_EQ(rows[0]["cost"].get<double>(), 3.5);
    EXPECT_EQ(rows[0]["tokens"]["input"], 35);

    // A session asked for by name gets its row even with nothing counted, at an estimated cost of
    // 0.
    Json zero = Json::parse(usage_row_write(usage_session_rows(cache, {"quiet"})));
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0]["cost"], 0.0);
    EXPECT_EQ(zero[0]["estimated"], true);
    EXPECT_EQ(zero[0]["ctx_limit"], 1000000);
    EXPECT_TRUE(usage_session_rows(cache, {}).empty());
}

} // namespace
