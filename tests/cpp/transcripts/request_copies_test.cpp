// Claude Code 2.1.328 writes, beside the records of the conversation, "api-request-blob" records that
// repeat the tool results of a request (no `toolUseResult`, no `timestamp`). Through the real
// command: the digest and the pictures take calls, results and images from the conversation's own
// records only, so the copies, before or after the result they repeat, change nothing.
#include "digest_lines.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

using namespace digest_lines;

namespace {

// Also the name of the transcript file, by which the commands find the session.
const std::string session = "5f0c2e1a-7b3d-4c8e-9a61-d2f4b8e03c57";
const std::string first_agent = "a4781f2c9b0d3e5a7";
const std::string second_agent = "a9c2d6e0f1b4a8c35";

std::string call(const std::string& id, const std::string& name, const Json& input, int second) {
    return assistant(Json::array({tool_use(id, name, input)}), second);
}

// The agent's id stands in the text of the result as well as in the record's extra data, so a copy
// of the part repeats it too.
Json launch_result(const std::string& call_id, const std::string& agent) {
    return tool_result(call_id,
                       Json::array({text_part("Async agent launched successfully.\nagentId: " + agent +
                                              " (This is an internal ID for your use, do not "
                                              "mention it to the user.)")}));
}

// The result record and Claude Code's copy of its parts.
std::string result_record(const Json& part, int second, const Json& tool_use_result) {
    // The time and the extra data belong to the record around the part. The copy has neither,
    // which leaves its type as the other mark that tells the two apart.
    return results(Json::array({part}), second, tool_use_result);
}
std::string request_copy(const Json& part) {
    // Inside, the message looks just like that of a real result: user role and the same part with
    // the same call id. A reader that went by the message alone would take it for a second result.
    return json_dump({{"type", "api-request-blob"},
                      {"message", {{"role", "user"}, {"content", Json::array({part})}}},
                      {"sessionId", session}});
}

// The end of an agent is told in one of two shapes with the same text: a queue record with the
// text at its top level, or a user record marked isMeta. Any type but "queue-operation" gives the
// second.
std::string notice(const std::string& type, const std::string& agent, const std::string& status, int second) {
    std::string text = "<task-notification>\n<task-id>" + agent + "</task-id>\n<status>" + status +
                       "</status>\n<summary>Agent \"" + agent + "\" " + status +
                       "</summary>\n</task-notification>";
    if (type == "queue-operation")
        return json_dump(
            {{"type", type}, {"operation", "enqueue"}, {"timestamp", stamp(second)}, {"content", text}});
    return prompt(text, second, {{"isMeta", true}});
}

// Two agents launched in the background (the copy of the first's result after it, of the second's
// before it), a screenshot and a shell in the background, each result copied.
std::vector<std::string> launches() {
    // Each part is built once and used for both the result and its copy, so the two cannot differ.
    Json first = launch_result("toolu_ag1", first_agent);
    Json second = launch_result("toolu_ag2", second_agent);
    Json shot = tool_result("toolu_shot", Json::array({image_part("image/png", "iVBORw0K")}));
    Json shell = tool_result("toolu_sh", "Command running in background with ID: bk7m2x. Output is being "
                                         "written to: /tmp/claude/tasks/bk7m2x.output");
    // Four calls in all, each with one result and one copy. The copy comes after the result for
    // the first agent and the screenshot, and before it for the second agent and the shell, so
    // both orders are tried for an agent and for another tool.
    return {
        prompt("look into the slow start", 1, {{"permissionMode", "acceptEdits"}}),
        call("toolu_ag1", "Agent",
             {{"description", "Survey the start-up code"},
              {"subagent_type", "Explore"},
              {"run_in_background", true}},
             2),
        result_record(first, 3, {{"status", "async_launched"}, {"agentId", first_agent}}),
        request_copy(first),
        call("toolu_ag2", "Agent", {{"description", "Run the slow checks"}, {"run_in_background", true}}, 4),
        request_copy(second),
        result_record(second, 5, {{"status", "async_launched"}, {"agentId", second_agent}}),
        call("toolu_shot", "mcp__browser__screenshot", Json::object(), 6),
        result_record(shot, 7, nullptr),
        request_copy(shot),
        call("toolu_sh", "Bash", {{"command", "npm run dev"}, {"run_in_background", true}}, 8),
        request_copy(shell),
        result_record(shell, 9, {{"backgroundTaskId", "bk7m2x"}}),
    };
}

// Writes the whole transcript anew at the same path, so a second call replaces the session's
// earlier state.
void write_session(const TempDir& home, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    write_text(home / ".claude" / "projects" / "-w" / (session + ".jsonl"), text);
}

// Keeps the three fields that a copy or a notice could change, so the comparisons do not depend on
// the rest of the agent's entry.
Json agent_state(const Json& agent) {
    return {{"id", agent["id"]}, {"status", agent["status"]}, {"ended_ms", agent["ended_ms"]}};
}

} // namespace

// Runs in two stages with one driver: first the launches with their copies, then the same
// transcript with a notice for each agent. The first stage shows that copies neither add anything
// nor end a running agent, the second that real notices still end them.
TEST(RequestCopies, AddNoCallsResultsOrPicturesToTheDigest) {
    TempDir home;
    write_session(home, launches());
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    ASSERT_TRUE(driver.ready().is_object());

    Json launched = driver.ok("session_digest", {{"session", session}});
    ASSERT_EQ(launched["agents"].size(), 2u) << launched;
    // The agents come newest first, so the one launched first is at index 1. Both are still
    // running: the launch result answers the call at once and says nothing of the agent's end.
    EXPECT_EQ(json_dump(agent_state(launched["agents"][1])),
              json_dump({{"id", first_agent}, {"status", "running"}, {"ended_ms", 0}}));
    EXPECT_EQ(json_dump(agent_state(launched["agents"][0])),
              json_dump({{"id", second_agent}, {"status", "running"}, {"ended_ms", 0}}));
    // The screenshot's image is in the transcript twice, in the result and in its copy, and counts
    // once.
    EXPECT_EQ(launched["images"], 1);
    ASSERT_EQ(launched["shells"].size(), 1u) << "the copy before the result takes nothing away";
    EXPECT_EQ(launched["shells"][0]["id"], "bk7m2x");
    EXPECT_EQ(launched["shells"][0]["output"], "/tmp/claude/tasks/bk7m2x.output");
    // Two agents, the screenshot and the shell; neither results nor copies raise the number.
    EXPECT_EQ(launched["walk"]["tool_calls"], 4);

    Json pictures = driver.ok("session_media", {{"session", session}});
    // One picture with the time of the real result, second 7, and the tool's name. A copy taken
    // for a result would show up as a second entry.
    EXPECT_EQ(json_dump(pictures), json_dump(Json::array({{{"ms", ms(7)},
                                                           {"tool", "mcp__browser__screenshot"},
                                                           {"url", "data:image/png;base64,iVBORw0K"}}})));

    std::vector<std::string> ended = launches();
    // One notice of each shape, and one good and one bad end: "completed" becomes "done" and
    // "killed" becomes "failed".
    ended.push_back(notice("queue-operation", first_agent, "completed", 10));
    ended.push_back(notice("user", second_agent, "killed", 11));
    // The driver is still running and has already answered for this session, so the next digest
    // must reflect the rewritten file and not the earlier answer.
    write_session(home, ended);
    Json finished = driver.ok("session_digest", {{"session", session}});
    ASSERT_EQ(finished["agents"].size(), 2u) << finished;
    EXPECT_EQ(json_dump(agent_state(finished["agents"][1])),
              json_dump({{"id", first_agent}, {"status", "done"}, {"ended_ms", 0}}));
    EXPECT_EQ(json_dump(agent_state(finished["agents"][0])),
              json_dump({{"id", second_agent}, {"status", "failed"}, {"ended_ms", 0}}));
}
