// The last reply and the plan of a session, read from the newest end of its transcript.
#include "core/applog.hpp"
#include "records.hpp"
#include "support/driver.hpp"
#include "transcripts/last_reply.hpp"
#include "transcripts/plan.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace records;

namespace {

// The walk starts at the newest record and goes back until an assistant record's last text part is
// not blank. The cases tell two results apart: an empty string is a reply that cleaning left with
// nothing, nullopt means that no reply was found.
TEST(LastReply, FirstNonBlankLineOfTheLastTextPartCleaned) {
    TempDir home;
    fs::path projects = home / "projects";
    const Json tool_call = tool_use("t", "Bash", {{"command", "ls"}});
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::optional<std::string> reply;
    } cases[] = {
        {"marks",
         {assistant(Json::array({text("\n\n## **Done** with `main.rs` now")}))},
         "Done with main.rs now"},
        {"rule",
         {assistant(Json::array({text("older")})), assistant(Json::array({text("-----\nnext line")}))},
         ""},
        {"text before a call", {assistant(Json::array({text("Looking"), tool_call}))}, "Looking"},
        // Only the last text part counts: a blank one sends the walk to the older record.
        {"blank last part",
         {assistant(Json::array({text("older")})), assistant(Json::array({text("shown?"), text("  ")}))},
         "older"},
        {"string content", {assistant("plain string"), user("prompt")}, std::nullopt},
        {"long", {assistant(Json::array({text(std::string(300, 'r'))}))}, std::string(160, 'r')},
    };
    for (const Case& c : cases) {
        // Four characters of the case name make the file name, and they differ in all the cases.
        fs::path path = projects / "-p" / (c.name.substr(0, 4) + ".jsonl");
        write_text(path, lines(c.lines));
        EXPECT_EQ(last_reply(projects, path.string()), c.reply) << c.name;
    }
}

TEST(LastReply, RefusesPathsOutsideTheProjectsFolderAndLogsWhyButNotForAnEmptyOne) {
    TempDir home;
    fs::path projects = home / ".claude" / "projects";
    fs::path old = projects / "-p" / "old.jsonl";
    // The 300 KiB of newlines push the reply out of the part read from the end, so this path is
    // accepted and still yields nothing.
    write_text(old, lines({assistant(Json::array({text("too early")}))}) + std::string(300 * 1024, '\n'));
    write_text(home / "outside.jsonl", lines({assistant(Json::array({text("x")}))}));
    // Inside the projects folder and with a good reply, but the extension is matched by case.
    write_text(projects / "-p" / "upper.JSONL", lines({assistant(Json::array({text("x")}))}));
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    // All of these give the caller the same null as a transcript without a reply; only the log
    // tells the reasons apart.
    for (const fs::path& path :
         {home / "outside.jsonl", projects / "-p" / "upper.JSONL", projects / "-p" / "gone.jsonl"})
        EXPECT_TRUE(driver.ok("last_reply", {{"path", path.string()}}).is_null()) << path;
    EXPECT_TRUE(driver.ok("last_reply", {{"path", old.string()}}).is_null());
    EXPECT_TRUE(driver.ok("last_reply", {{"path", ""}}).is_null());
    // The log is read after the driver has ended, when its warnings have been written.
    EXPECT_EQ(driver.finish(), 0);
    std::string log = read_text(home / "data" / "logs" / "tallowbrook.log");
    EXPECT_NE(log.find("WARN  last_reply: " + (home / "outside.jsonl").string() +
                       " is not a transcript under ~/.claude/projects"),
              std::string::npos);
    EXPECT_NE(log.find("WARN  last_reply: no assistant text found in " + old.string()), std::string::npos);
    // A warning about an empty path would leave two spaces after the colon, which is what this
    // looks for.
    EXPECT_EQ(log.find("last_reply:  "), std::string::npos) << "an empty path is no fault:\n" << log;
}

// Option "B" has no description, so that the answer can be seen to fill in an empty one.
const Json question_input = {
    {"questions",
     Json::array(
         {{{"header", "Stack"},
           {"question", "Which ones?"},
           {"multiSelect", true},
           {"options", Json::array({{{"label", "A"}, {"description", "first"}}, {{"label", "B"}}})}}})}};

// Without a timestamp the key is left out of the record, and the plan is then expected with ms 0.
std::string exit_plan(const std::string& id, const std::string& plan, const std::string& timestamp = "") {
    return calls(
        Json::array({tool_use(id, "ExitPlanMode", {{"plan", plan}, {"planFilePath", "/p/plan.md"}})}),
        timestamp);
}

// A plan stays in the answer after its call has a result and only stops being pending, whereas a
// question that has its result disappears.
TEST(SessionPlan, NewestPlanAndTheUnansweredQuestions) {
    TempDir home;
    fs::path projects = home / "projects";
    // Writes the transcript under the given id and returns the answer as text, so each check
    // covers the whole answer with its field order.
    auto plan_of = [&](const std::string& id, const std::vector<std::string>& all) {
        write_text(projects / "-p" / (id + ".jsonl"), lines(all));
        return json_dump(session_plan_to_value(session_plan(projects, id)));
    };
    // The offset counts: midnight at +02:00 is 22:00 UTC of the day before, 1735682400 s, and the
    // fraction adds 123 ms. The plan's text comes back trimmed.
    EXPECT_EQ(
        plan_of("pending", {exit_plan("e1", "  Step one\n", "2025-01-01T00:00:00.123+02:00")}),
        R"({"plan":{"text":"Step one","ms":1735682400123,"file":"/p/plan.md","pending":true},"questions":[]})");
    EXPECT_EQ(plan_of("answered", {exit_plan("e1", "Step one"), tool_result("e1")}),
              R"({"plan":{"text":"Step one","ms":0,"file":"/p/plan.md","pending":false},"questions":[]})");
    // A blank newest plan leaves the older one; an answered newest question hides an older open one.
    EXPECT_EQ(plan_of("older", {exit_plan("e1", "Older"),
                                calls(Json::array({tool_use("q1", "AskUserQuestion", question_input)})),
                                exit_plan("e2", "   "),
                                calls(Json::array({tool_use("q2", "AskUserQuestion", question_input)})),
                                tool_result("q2")}),
              R"({"plan":{"text":"Older","ms":0,"file":"/p/plan.md","pending":true},"questions":[]})");
    EXPECT_EQ(plan_of("asked", {calls(Json::array({tool_use("q1", "AskUserQuestion", question_input)}))}),
              R"({"plan":null,"questions":[{"header":"Stack","question":"Which ones?","multi":true,)"
              R"("options":[{"label":"A","description":"first"},{"label":"B","description":""}]}]})");
    const std::string empty = R"({"plan":null,"questions":[]})";
    // No transcript was written for either id; the answer is the same empty one as for a session
    // without a plan.
    EXPECT_EQ(json_dump(session_plan_to_value(session_plan(projects, "a.b"))), empty);
    EXPECT_EQ(json_dump(session_plan_to_value(session_plan(projects, "missing"))), empty);
    // A call older than the last 6 MiB is not read.
    std::string padding(7 << 20, '\n');
    EXPECT_EQ(plan_of("early", {exit_plan("e1", "Too early"), padding}), empty);
}

} // namespace
