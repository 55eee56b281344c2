// Turns recorded from hook events, through the real `--hook` client (editing calls straight to the
// server, which answers them once their snapshot is taken) and the real program: a prompt
// begins a turn, the first edit in another repository a lazy one, "Stop" ends them; the turn list
// and diff read them back.
#include "core/files.hpp"
#include "core/text.hpp"
#include "sessions/hook_endpoint.hpp"
#include "support/driver.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"
#include "turn_fixture.hpp"

#include <fcntl.h>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST_F(TurnRecording, PromptBeginsATurnWithASnapshotAndStopEndsItWithItsFiles) {
    prompt("fix it\r\nmore", repo / "sub");
    turn_update();
    Json turns = turns_file();
    ASSERT_EQ(turns.size(), 1u) << turns;
    EXPECT_EQ(turns[0]["label"], "fix it");
    EXPECT_EQ(turns[0]["session"], tab);
    EXPECT_EQ(turns[0]["repo"], repo.string());
    EXPECT_EQ(turns[0]["kind"], "turn");
    EXPECT_EQ(turns[0]["lazy"], false);
    EXPECT_TRUE(turns[0]["after"].is_null());
    EXPECT_EQ(turns[0]["id"], std::to_string(turns[0]["started_ms"].get<uint64_t>()));
    EXPECT_TRUE(logged("INFO  turn  tab-0123 began")) << log_text();
    EXPECT_FALSE(logged("(repository below its folder)"));
    wait_logged("INFO  hist  snapshot before a prompt of tab-0123");
    Json snapshots = app().ok("history_list", {{"folder", repo.string()}});
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0]["kind"], "auto");
    EXPECT_EQ(snapshots[0]["label"], "Before: fix it");
    EXPECT_EQ(app().error("turn_diff",
                          {{"session", tab}, {"id", turns[0]["id"]}, {"file", "a.txt"}, {"ignoreWs", false}}),
              "the turn is still running");

    write_text(repo / "a.txt", "two\n");
    tool("PostToolUse", "Edit", repo / "a.txt");
    stop();
    turn_update();
    Json ended = turns_file()[0];
    EXPECT_EQ(ended["files"].dump(), R"([{"status":"M","path":"a.txt"}])");
    EXPECT_TRUE(ended["after"].is_string());
    EXPECT_GE(ended["ended_ms"].get<uint64_t>(), ended["started_ms"].get<uint64_t>());
    EXPECT_TRUE(logged("INFO  turn  tab-0123 ended: 1 file(s) changed"));
    Json edits = json_parse(read_text(data / "edits.json")).value();
    EXPECT_EQ(edits[(repo / "a.txt").string()]["session"], tab);
    EXPECT_TRUE(edits[(repo / "a.txt").string()]["ms"].is_number_unsigned());

    // The next prompt begins where the last one ended; the list answers newest first.
    prompt("second", repo);
    turn_update();
    Json list = app().ok("turns_list", {{"session", tab}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["label"], "second");
    EXPECT_EQ(list[0]["before"], list[1]["after"]);
    EXPECT_EQ(json_dump(list[1]), json_dump(ended));

    std::string id = ended["id"];
    Json diff = app().ok("turn_diff", {{"session", tab}, {"id", id}, {"file", "a.txt"}, {"ignoreWs", false}});
    EXPECT_EQ(diff["base"], "before");
    EXPECT_EQ(diff["old_path"], "a.txt");
    EXPECT_EQ(diff["rows"].dump(),
              R"([{"kind":"change","left":{"no":1,"text":"one"},"right":{"no":1,"text":"two"}}])");
    Json unchanged =
        app().ok("turn_diff", {{"session", tab}, {"id", id}, {"file", "sub/b.txt"}, {"ignoreWs", true}});
    EXPECT_EQ(unchanged["rows"], Json::array());
    EXPECT_EQ(
        app().error("turn_diff", {{"session", tab}, {"id", "1"}, {"file", "a.txt"}, {"ignoreWs", false}}),
        "that turn is no longer recorded");
    EXPECT_EQ(
        app().error("turn_diff", {{"session", "nobody"}, {"id", id}, {"file", "a.txt"}, {"ignoreWs", false}}),
        "that turn is no longer recorded");

    ASSERT_EQ(run_shell("cd '" + repo.string() +
                        "' && git reflog expire --expire=now --all && git gc -q --prune=now"),
              0);
    EXPECT_EQ(
        app().error("turn_diff", {{"session", tab}, {"id", id}, {"file", "a.txt"}, {"ignoreWs", false}}),
        "this turn's snapshot has expired (git cleaned it up)");
}

TEST_F(TurnRecording, FirstEditInAnotherRepositoryBeginsALazyTurnBeforeTheEditGoesAhead) {
    prompt("work", repo);
    turn_update();
    // A file in folders that do not exist yet: the repository of the nearest existing parent.
    tool("PreToolUse", "Write", repo2 / "new" / "deeper" / "y.txt");
    Json turns = turns_file();
    ASSERT_EQ(turns.size(), 2u) << turns;
    EXPECT_EQ(turns[1]["repo"], repo2.string());
    EXPECT_EQ(turns[1]["lazy"], true);
    EXPECT_EQ(turns[1]["label"], "work");
    EXPECT_TRUE(turns[1]["after"].is_null());
    turn_update();
    wait_logged("INFO  turn  tab-0123 began (repository below its folder)");

    // Both repositories have an open turn now: more edits begin nothing.
    tool("PreToolUse", "Edit", repo / "a.txt");
    tool("PreToolUse", "Write", repo2 / "x.txt");
    EXPECT_EQ(turns_file().size(), 2u);

    // No change in the second repository: its lazy turn goes, the prompt's turn stays.
    stop();
    turn_update();
    turns = turns_file();
    ASSERT_EQ(turns.size(), 1u) << turns;
    EXPECT_EQ(turns[0]["repo"], repo.string());
    EXPECT_EQ(turns[0]["files"], Json::array());
    EXPECT_TRUE(turns[0]["after"].is_string());

    // Once the session ended its label is forgotten.
    stop("SessionEnd");
    tool("PreToolUse", "Write", repo2 / "x.txt");
    turns = turns_file();
    ASSERT_EQ(turns.size(), 2u) << turns;
    EXPECT_EQ(turns[1]["label"], "");
}

TEST_F(TurnRecording, PromptOutsideARepositoryReturnsToTheRepositoriesTheSessionChanged) {
    prompt("nothing yet", plain);
    tool("PreToolUse", "Write", plain / "z.txt"); // handled after the prompt: the worker is in order
    EXPECT_TRUE(turns_file().is_null());
    EXPECT_TRUE(app().events("turn-update").empty());
    EXPECT_EQ(app().ok("turns_list", {{"session", tab}}), Json::array());

    tool("PreToolUse", "Write", repo / "a.txt");
    turn_update();
    write_text(repo / "a.txt", "changed\n");
    stop();
    turn_update();
    prompt("again", plain);
    turn_update();
    Json turns = turns_file();
    ASSERT_EQ(turns.size(), 2u) << turns;
    EXPECT_EQ(turns[1]["repo"], repo.string());
    EXPECT_EQ(turns[1]["lazy"], true);
    EXPECT_EQ(turns[1]["label"], "again");
}

TEST_F(TurnRecording, AFailingSnapshotLeavesItsTurnOpenAndTheOthersEnd) {
    prompt("both", repo);
    turn_update();
    tool("PreToolUse", "Write", repo2 / "x.txt");
    turn_update();
    write_text(repo2 / "x.txt", "y\n");
    std::string index = read_text(repo / ".git" / "index");
    write_text(repo / ".git" / "index", "not an index");

    stop();
    turn_update();
    Json turns = turns_file();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_TRUE(turns[0]["after"].is_null());
    EXPECT_EQ(turns[1]["files"].dump(), R"([{"status":"M","path":"x.txt"}])");
    EXPECT_TRUE(logged("INFO  turn  tab-0123 ended: 1 file(s) changed"));
    EXPECT_FALSE(logged("snapshot failed"));

    // Only the failing turn is open: a warning and no update.
    stop();
    wait_logged("WARN  turn  tab-0123 snapshot failed: ");
    prompt("later", repo2);
    turn_update();
    EXPECT_EQ(app().events("turn-update").size(), 4u);

    write_text(repo / ".git" / "index", index);
    stop();
    turn_update();
    EXPECT_TRUE(turns_file()[0]["after"].is_string());
}

// A session whose repository makes git wait (a FIFO .gitignore that its snapshot meets) holds up its
// own events only: meanwhile another session's turn begins, its edit goes ahead and its turn ends
// with the file it changed, long before the snapshot deadline ends the waiting git.
TEST_F(TurnRecording, ASessionWhoseRepositoryMakesGitWaitHoldsUpNoOtherSessionsTurns) {
    fs::path hostile = git.script("hostile", "git init -q\nprintf 'x\\n' > x.txt\ngit add -A && git commit "
                                             "-qm base\nmkfifo .gitignore\n");
    auto env = driver_env();
    env.insert(env.end(), {"TB_TEST_HOOK_EDIT_WAIT_MS=60000", "TB_TEST_GIT_READ_MS=120000"});
    driver = std::make_unique<DriverProcess>(env);
    driver->ready();
    hook({{"hook_event_name", "UserPromptSubmit"},
          {"session_id", "s-2"},
          {"cwd", hostile},
          {"prompt", "stuck"}},
         "tab-hostile");

    prompt("fix it", repo);
    turn_update();
    tool("PreToolUse", "Edit", repo / "a.txt");
    write_text(repo / "a.txt", "two\n");
    tool("PostToolUse", "Edit", repo / "a.txt");
    stop();
    turn_update();
    Json turns = turns_file();
    ASSERT_EQ(turns.size(), 1u) << turns;
    EXPECT_EQ(turns[0]["files"].dump(), R"([{"status":"M","path":"a.txt"}])");
    EXPECT_EQ(app().ok("turns_list", {{"session", "tab-hostile"}}), Json::array());

    // Something writes to the FIFO at last, and it goes: the waiting session's turn begins.
    UniqueFd writer(::open((hostile / ".gitignore").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(writer) << "git no longer waits on the FIFO";
    fs::remove(hostile / ".gitignore");
    writer.reset();
    auto began = app().wait_event("turn-update", 60s);
    ASSERT_TRUE(began.has_value());
    EXPECT_EQ(json_dump(*began), R"({"session":"tab-hostile"})");
}

TEST_F(TurnRecording, ADamagedTurnFileReadsEmptyAndIsKeptAside) {
    std::string damaged =
        R"([{"id":"1","session":"x","repo":"/r","kind":"turn","started_ms":1,"before":"t","files":[]}])";
    seed(data / "turns" / (tab + ".json"), damaged);
    EXPECT_EQ(app().ok("turns_list", {{"session", tab}}), Json::array());
    prompt("fresh", repo);
    turn_update();
    EXPECT_EQ(kept_copies(data / "turns" / (tab + ".json")), std::vector<std::string>{damaged});
    Json turns = turns_file();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0]["label"], "fresh");

    // Damaged once more: kept beside the earlier copy, never over it.
    write_text(data / "turns" / (tab + ".json"), "[{");
    prompt("fresh again", repo);
    turn_update();
    EXPECT_EQ(kept_copies(data / "turns" / (tab + ".json")), (std::vector<std::string>{damaged, "[{"}));
    EXPECT_EQ(turns_file().size(), 1u);
}

TEST_F(TurnRecording, EditsAreKeyedBySessionAndAnEventWithoutAKeyRecordsNothing) {
    seed(data / "edits.json", "{not json");
    // A git that takes its time keeps the worker busy with a prompt while the edits behind it wait.
    fs::path slow_bin = git / "slow-bin";
    write_text(slow_bin / "git", "#!/bin/sh\nsleep 1\nexec /usr/bin/git \"$@\"\n");
    fs::permissions(slow_bin / "git", fs::perms::owner_all);
    auto env = driver_env();
    env.push_back("PATH=" + slow_bin.string() + ":/usr/bin:/bin");
    driver = std::make_unique<DriverProcess>(env);
    driver->ready();
    // Neither a tab nor a session id: answered, nothing recorded.
    hook({{"hook_event_name", "PostToolUse"},
          {"cwd", repo},
          {"tool_name", "Edit"},
          {"tool_input", {{"file_path", "a.txt"}}}},
         "");
    auto endpoint = endpoint_parse(read_text(data / "endpoint.json"));
    ASSERT_TRUE(endpoint.has_value());
    std::string unkeyed = json_dump(Json{{"hook_event_name", "PreToolUse"},
                                         {"cwd", repo},
                                         {"tool_name", "Edit"},
                                         {"tool_input", {{"file_path", "a.txt"}}}});
    HttpAnswer answer = raw_request(
        endpoint->port,
        http_request("POST", "/hook", "X-Tallowbrook-Token: " + endpoint->token + "\r\n", unkeyed));
    EXPECT_EQ(answer.status, 204);
    prompt("in no repository", plain);
    // An empty tab: keyed by the session id. A relative path is taken from the event's folder.
    hook({{"hook_event_name", "PostToolUse"},
          {"session_id", "s-2"},
          {"tb_tab", ""},
          {"cwd", repo},
          {"tool_name", "Write"},
          {"tool_input", {{"file_path", "sub/b.txt"}}}},
         "");
    hook({{"hook_event_name", "PostToolUse"},
          {"session_id", "s-2"},
          {"cwd", repo},
          {"tool_name", "Bash"},
          {"tool_input", {{"file_path", "c.txt"}}}},
         "");
    // Quitting writes what no "Stop" saved, also the edits the worker had not reached yet.
    EXPECT_EQ(app().finish(), 0);
    EXPECT_EQ(kept_copies(data / "edits.json"), std::vector<std::string>{"{not json"});
    Json edits = json_parse(read_text(data / "edits.json")).value();
    ASSERT_EQ(edits.size(), 1u) << edits;
    EXPECT_EQ(edits[(repo / "sub" / "b.txt").string()]["session"], "s-2");
    EXPECT_TRUE(fs::is_empty(data / "turns"));
}

} // namespace
