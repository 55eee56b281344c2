// The usage commands of the real program: session rows as the cache holds them after the first
// rescan, and the arguments the command layer refuses.
#include "core/json.hpp"
#include "core/time.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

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

} // namespace
