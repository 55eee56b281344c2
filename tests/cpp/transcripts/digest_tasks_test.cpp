// The digest's task list and sub-agents.
#include "digest_lines.hpp"
#include "support/temp.hpp"
#include "transcripts/digest.hpp"

#include <gtest/gtest.h>

using namespace digest_lines;

namespace {

// Feeds made-up tool calls, results and notices through the digest and compares the `tasks` and
// `agents` it reports. A call and its result are tied by the id they share, so tests choose ids to
// pair them or to leave one without a partner. Notices are tied to an agent by the agent id that
// an earlier result reported. The order of the lines matters, as later ones change what earlier
// ones set up.
Json digest_json(const std::vector<std::string>& lines) { return session_digest_to_json(digest_of(lines)); }

std::string call(const std::string& id, const std::string& name, const Json& input, int second = 1) {
    return assistant(Json::array({tool_use(id, name, input)}), second);
}

// No result is needed for the list to count, so the calls can share one id.
std::string todo_write(const Json& todos) { return call("tw", "TodoWrite", {{"todos", todos}}); }

// The result's text is the same "done" throughout; what the digest learns comes from
// `tool_use_result` and the error flag.
std::string result(const std::string& id, const Json& tool_use_result, int second = 2,
                   bool is_error = false) {
    return results(Json::array({tool_result(id, "done", is_error)}), second, tool_use_result);
}

// This record has no timestamp, so the agent has to be found by its id alone.
std::string task_notice(const std::string& agent, const std::string& status) {
    return json_dump({{"type", "queue-operation"},
                      {"content", "<task-notification>\n<task-id>" + agent + "</task-id>\n<status>" + status +
                                      "</status>\n</task-notification>"}});
}

} // namespace

TEST(DigestTasks, TodoWriteListsReplaceEachOther) {
    Json tasks = digest_json({
        todo_write(Json::array({{{"content", "old"}, {"status", "completed"}}, {{"content", "older"}}})),
        todo_write(Json::array({{{"content", "plan"}, {"status", "completed"}, {"activeForm", "Planning"}},
                                {{"content", "build"}, {"status", ""}},
                                {{"content", 7}},
                                "not an object"})),
        todo_write("not a list"),
    })["tasks"];
    EXPECT_EQ(json_dump(tasks),
              json_dump(Json::array(
                  {{{"id", "1"}, {"subject", "plan"}, {"status", "completed"}, {"active", "Planning"}},
                   {{"id", "2"}, {"subject", "build"}, {"status", ""}, {"active", ""}},
                   {{"id", "3"}, {"subject", ""}, {"status", "pending"}, {"active", ""}},
                   {{"id", "4"}, {"subject", ""}, {"status", "pending"}, {"active", ""}}})));
}

TEST(DigestTasks, CreatedTasksTakeTheReportedIdAndUpdatesChangeOrRemoveThem) {
    Json tasks = digest_json({
        call("c1", "TaskCreate", {{"subject", "write tests"}, {"activeForm", "Writing tests"}}),
        result("c1", {{"task", {{"id", "7"}, {"subject", "write tests"}}}}),
        call("c2", "TaskCreate", {{"subject", "no id reported"}}),
        result("c2", {{"task", {{"id", 9}}}}), // not text: the count plus one
        call("c3", "TaskCreate", {{"subject", "refused"}}),
        result("c3", nullptr, 2, true),
        result("c3", nullptr), // the pending creation is gone
        call("c4", "TaskCreate", {{"subject", "same id"}}),
        result("c4", {{"task", {{"id", "7"}}}}),
        result("nobody", {{"task", {{"id", "8"}}}}),
        call("u1", "TaskUpdate", {{"taskId", "7"}, {"status", "in_progress"}, {"subject", 3}}),
        call("u2", "TaskUpdate", {{"taskId", "2"}, {"status", "deleted"}}),
        call("u3", "TaskUpdate", {{"taskId", "99"}, {"status", "deleted"}}),
    })["tasks"];
    // One task is left. c1 becomes "7"; c2 becomes "2", as one task was there already. The refused
    // c3 adds nothing, and c4 reports the taken id "7", so the first task with it stays. A result
    // without a creation is ignored. u1 sets the status but not the subject, as 3 is no text; u2
    // removes "2"; u3 names an unknown id and changes nothing.
    EXPECT_EQ(json_dump(tasks), json_dump(Json::array({{{"id", "7"},
                                                        {"subject", "write tests"},
                                                        {"status", "in_progress"},
                                                        {"active", "Writing tests"}}})));
}

TEST(DigestAgents, ResultsFinishAgentsAndNoticesFinishThoseInTheBackground) {
    Json agents = digest_json({
        call("a1", "Task", {{"description", "Find the bug"}, {"subagent_type", "Explore"}}, 1),
        call("a2", "Agent", {{"description", std::string(150, 'd')}}, 2),
        call("a3", "Task", Json::object(), 3),
        call("a4", "Task", {{"description", "no id"}}, 4),
        result("a1", {{"status", "completed"}, {"agentId", "ag1"}}, 5),
        result("a2", {{"status", "async_launched"}, {"agent_id", "ag2"}}, 6),
        result("a3", {{"status", "completed"}}, 7, true),
        result("a4", {{"status", "teammate_spawned"}}, 8),
        "not json, but it names task-notification ag2 <status>killed and ag1",
    })["agents"];
    ASSERT_EQ(agents.size(), 4u);
    // Agents come newest first, so the first call is last here. The notice line names ag1 as well,
    // but its result had already finished it, so it stays "done".
    EXPECT_EQ(json_dump(agents[3]), json_dump({{"id", "ag1"},
                                               {"description", "Find the bug"},
                                               {"kind", "Explore"},
                                               {"status", "done"},
                                               {"started_ms", ms(1)},
                                               {"ended_ms", ms(5)}}));
    // 150 letters become 99 and the ellipsis, 100 characters in all.
    EXPECT_EQ(agents[2]["description"], std::string(99, 'd') + "…");
    // "async_launched" left this agent running under the id ag2, given here as `agent_id` instead
    // of `agentId`. The notice is found although its line does not parse as JSON.
    EXPECT_EQ(agents[2]["status"], "failed") << "its notice says killed";
    // That line has no timestamp, and the end stays 0 although the agent is finished.
    EXPECT_EQ(agents[2]["ended_ms"], 0);
    // A call without a description gets this name. Its error flag outweighs the "completed" in the
    // same result.
    EXPECT_EQ(agents[1]["description"], "subagent");
    EXPECT_EQ(agents[1]["status"], "failed");
    EXPECT_EQ(agents[1]["ended_ms"], ms(7));
    EXPECT_EQ(agents[0]["status"], "running") << "without an id no notice can name it";
}

TEST(DigestAgents, ANoticeWithAnotherStatusMeansDoneAndTheTwentyNewestAreKept) {
    std::vector<std::string> lines;
    for (int i = 0; i < 25; ++i)
        lines.push_back(
            call("a" + std::to_string(i), "Task", {{"description", "agent " + std::to_string(i)}}, i));
    // The default second 2 lies before the call's second 24; the pair is matched by id, not by
    // time.
    lines.push_back(result("a24", {{"status", "async_launched"}, {"agentId", "late24"}}));
    lines.push_back(task_notice("late24", "completed"));
    Json agents = digest_json(lines)["agents"];
    ASSERT_EQ(agents.size(), 20u);
    EXPECT_EQ(agents[0]["description"], "agent 24");
    EXPECT_EQ(agents[0]["status"], "done");
    // Of agents 0 to 24 the twenty newest are 24 down to 5.
    EXPECT_EQ(agents[19]["description"], "agent 5");
}
