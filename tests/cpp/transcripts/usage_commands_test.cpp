// The usage commands of the real program: session rows as the cache holds them after the first
// rescan, and the arguments the command layer refuses.
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "support/dirs.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

std::string reply(const std::string& id, uint64_t input, bool sidechain = false) {
    return json_dump(Json{{"type", "assistant"},
                          {"timestamp", utc_rfc3339(now_ms() - 60'000)},
                          {"cwd", "/home/u/app"},
                          {"isSidechain", sidechain},
                          {"message",
                           {{"id", id},
                            {"model", "claude-haiku-4-5"},
                            {"usage", {{"input_tokens", input}, {"output_tokens", 10}}}}}}) +
           "\n";
}

TEST(UsageCommands, SessionRowsAfterTheFirstRescanAndRefusedArguments) {
    TempDir home;
    const std::string session = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    auto project = home / ".claude/projects/-home-u-app";
    write_text(project / (session + ".jsonl"), reply("msg_1", 1000) + reply("msg_2", 2000));
    write_text(project / session / "subagents/agent-1.jsonl", reply("msg_3", 500, true));
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    ASSERT_TRUE(driver.wait_event("usage-update")) << "the first rescan";

    Json rows = driver.ok("usage_sessions", {{"ids", {session, "not-a-session"}}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["session"], session);
    EXPECT_EQ(rows[0]["cwd"], "/home/u/app");
    EXPECT_EQ(rows[0]["messages"], 2);
    EXPECT_EQ(rows[0]["agents"], 1);
    EXPECT_EQ(rows[0]["tokens"]["input"], 3500);
    EXPECT_EQ(rows[0]["agent_tokens"]["input"], 500);
    EXPECT_EQ(rows[0]["ctx_limit"], 200000);
    EXPECT_EQ(driver.ok("usage_sessions", {{"ids", Json::array()}}), Json::array());

    EXPECT_EQ(driver.ok("usage_report", {{"days", 0}})["days"].size(), 1u);
    EXPECT_EQ(driver.ok("usage_report", {{"days", 2}})["sessions"].size(), 1u);
    for (const Json& bad : {Json::object(), Json{{"days", "30"}}, Json{{"days", -1}}, Json{{"days", 1.5}}})
        EXPECT_FALSE(driver.error("usage_report", bad).empty()) << bad.dump();
    EXPECT_FALSE(driver.error("usage_sessions", {{"ids", "one"}}).empty());
}

// The report of one data folder's cache. `wait_saved` waits for the first rescan's save.
Json report_under(const std::string& zone, const TempDir& home, const std::string& data, bool wait_saved) {
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / data).string(), "TZ=" + zone});
    driver.ready();
    Json report = driver.ok("usage_report", {{"days", 7}});
    if (wait_saved) {
        EXPECT_TRUE(driver.wait_event("usage-update"));
    }
    driver.finish();
    return report;
}

// A cache read under one time zone and used under another shows what a fresh cache shows there: the
// days are counted again in the zone in force.
TEST(UsageCommands, AfterATimeZoneChangeTheReportIsAFreshCachesReport) {
    TempDir home;
    // Claude Code's own transcript, its times moved to 00:30 UTC of the last day that has it: the
    // evening before in Los Angeles.
    int64_t day_ms = 86'400'000;
    int64_t at = now_ms() / day_ms * day_ms + 30 * 60'000;
    if (at > now_ms() - 60'000)
        at -= day_ms;
    std::string moved;
    std::optional<int64_t> first;
    for (const std::string& line :
         split(read_text(source_dir() / "tests/fixtures/claude-code-2.1.328/transcript-print-session.jsonl"),
               '\n')) {
        if (line.empty())
            continue;
        Json record = Json::parse(line);
        if (record.contains("timestamp")) {
            int64_t ms = rfc3339_ms(record["timestamp"].get<std::string>()).value();
            first = first.value_or(ms);
            record["timestamp"] = utc_rfc3339(at + ms - *first);
        }
        moved += record.dump() + "\n";
    }
    write_text(home / ".claude/projects/-home-user-proj/951b67c9-a865-4cf7-93f0-ac8ac30cbe7a.jsonl", moved);

    report_under("UTC", home, "data", true);
    Json travelled = report_under("America/Los_Angeles", home, "data", false);
    Json fresh = report_under("America/Los_Angeles", home, "fresh", false);
    EXPECT_EQ(travelled, fresh);
    ASSERT_EQ(fresh["sessions"].size(), 1u);
    // 00:30 UTC is the evening before in Los Angeles.
    std::string utc_day = utc_rfc3339(at).substr(0, 10);
    std::string los_angeles_day = utc_rfc3339(at - day_ms).substr(0, 10);
    std::map<std::string, double> costs;
    for (const Json& day : fresh["days"])
        costs[day["day"].get<std::string>()] = day["cost"].get<double>();
    EXPECT_GT(costs[los_angeles_day], 0) << fresh["days"];
    EXPECT_EQ(costs[utc_day], 0) << fresh["days"];
}

} // namespace
