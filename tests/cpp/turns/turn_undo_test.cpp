// Undoing a turn recorded through the real `--hook` client: reverting its files one by one under
// the revert rules, restoring the repository to before it, and the "revert" turns both record.
#include "turn_fixture.hpp"

#include <fcntl.h>

namespace fs = std::filesystem;

namespace {

class TurnUndo : public TurnRecording {
protected:
    // One ended turn "fix it": a.txt changed, c.txt created, sub/b.txt deleted.
    std::string record_turn() {
        prompt("fix it", repo);
        turn_update();
        write_text(repo / "a.txt", "two\n");
        write_text(repo / "c.txt", "new\n");
        fs::remove(repo / "sub" / "b.txt");
        stop();
        turn_update();
        Json turns = turns_file();
        EXPECT_EQ(
            turns.back()["files"].dump(),
            R"([{"status":"M","path":"a.txt"},{"status":"A","path":"c.txt"},{"status":"D","path":"sub/b.txt"}])");
        return turns.back()["id"];
    }
    Json revert(const std::string& id, Json paths = nullptr) {
        return app().ok("turn_revert", {{"session", tab}, {"id", id}, {"paths", paths}});
    }
};

TEST_F(TurnUndo, RevertPutsBackWhatTheTurnLeftAndLeavesLaterChangesAlone) {
    std::string id = record_turn();
    write_text(repo / "c.txt", "edited by hand\n");

    Json first = revert(id);
    EXPECT_EQ(json_dump(first),
              R"({"reverted":["a.txt","sub/b.txt"],"skipped":[["c.txt","changed again since )"
              R"(this turn - not touched"]]})");
    EXPECT_EQ(read_text(repo / "a.txt"), "one\n");
    EXPECT_EQ(read_text(repo / "sub" / "b.txt"), "keep\n");
    EXPECT_EQ(read_text(repo / "c.txt"), "edited by hand\n");
    EXPECT_TRUE(logged("INFO  turn  tab-0123 revert: 2 file(s) restored, 1 skipped")) << log_text();

    Json turns = turns_file();
    ASSERT_EQ(turns.size(), 2u);
    Json undo = turns[1];
    EXPECT_EQ(undo["kind"], "revert");
    EXPECT_EQ(undo["label"], "Reverted 2 files from: fix it");
    EXPECT_EQ(undo["session"], tab);
    EXPECT_EQ(undo["repo"], repo.string());
    EXPECT_EQ(undo["ended_ms"], undo["started_ms"]);
    EXPECT_GT(std::stoull(undo["id"].get<std::string>()), std::stoull(id));
    EXPECT_EQ(undo["lazy"], false);
    EXPECT_EQ(undo["files"].dump(), R"([{"status":"M","path":"a.txt"},{"status":"A","path":"sub/b.txt"}])");

    // Everything is back or changed since: nothing is written and no turn is added.
    Json again = revert(id);
    EXPECT_EQ(json_dump(again), R"({"reverted":[],"skipped":[["a.txt","already as it was before this turn"],)"
                                R"(["c.txt","changed again since this turn - not touched"],)"
                                R"(["sub/b.txt","already as it was before this turn"]]})");
    EXPECT_EQ(turns_file().size(), 2u);

    // Only the given paths the turn changed; an empty list selects nothing and still logs.
    EXPECT_EQ(json_dump(revert(id, Json::array({"elsewhere.txt"}))), R"({"reverted":[],"skipped":[]})");
    EXPECT_EQ(json_dump(revert(id, Json::array())), R"({"reverted":[],"skipped":[]})");
    EXPECT_TRUE(logged("INFO  turn  tab-0123 revert: 0 file(s) restored, 0 skipped"));

    // The revert turn is undone like any other: the turn's state comes back, one file at a time.
    Json one = revert(undo["id"], Json::array({"sub/b.txt"}));
    EXPECT_EQ(json_dump(one), R"({"reverted":["sub/b.txt"],"skipped":[]})");
    EXPECT_FALSE(fs::exists(repo / "sub" / "b.txt"));
    EXPECT_EQ(read_text(repo / "a.txt"), "one\n");
    EXPECT_EQ(turns_file().back()["label"], "Reverted 1 file from: Reverted 2 files from: fix it");
}

// A file's mode is part of its state: a turn that only made run.sh not executable is put back, and a
// second revert finds both of its files as they were before and records nothing.
TEST_F(TurnUndo, TheModeOfAFileCountsAsMuchAsItsContent) {
    git.output(repo,
               "printf 'echo hi\\n' > run.sh && chmod 755 run.sh && git add run.sh && git commit -qm sh");
    prompt("tidy", repo);
    turn_update();
    git.output(repo, "chmod 644 run.sh && printf 'two\\n' > a.txt");
    stop();
    turn_update();
    Json turn = turns_file().back();
    ASSERT_EQ(turn["files"].dump(), R"([{"status":"M","path":"a.txt"},{"status":"M","path":"run.sh"}])");

    EXPECT_EQ(json_dump(revert(turn["id"])), R"({"reverted":["a.txt","run.sh"],"skipped":[]})");
    EXPECT_EQ(git.output(repo, "stat -c %a run.sh"), "755");
    EXPECT_EQ(read_text(repo / "a.txt"), "one\n");
    ASSERT_EQ(turns_file().size(), 2u);

    EXPECT_EQ(json_dump(revert(turn["id"])),
              R"({"reverted":[],"skipped":[["a.txt","already as it was before this turn"],)"
              R"(["run.sh","already as it was before this turn"]]})");
    EXPECT_EQ(turns_file().size(), 2u);
}

// A link's state is its target text, as git stores it: the turn's re-pointed and new links go back
// as links, a link re-pointed again by hand stays, and restoring to before takes the new link away.
TEST_F(TurnUndo, LinksAreRevertedByTheirTargets) {
    git.output(repo, "ln -s a.txt l && ln -s a.txt mine && git add l mine && git commit -qm links");
    prompt("re-point", repo);
    turn_update();
    git.output(repo,
               "ln -sfn sub/b.txt l && ln -sfn sub/b.txt mine && ln -s a.txt nl && printf 'two\\n' > a.txt");
    stop();
    turn_update();
    Json turn = turns_file().back();
    git.output(repo, "ln -sfn c.txt mine");
    const std::string before = "already as it was before this turn";
    const std::string again = "changed again since this turn - not touched";
    const std::vector<PutBackCase> cases = {
        {"a.txt", "", before, ""},
        {"l", "", before, "a.txt"},
        {"mine", again, again, "c.txt"},
        {"nl", "", before, ""},
    };
    for (PutBackRound round : put_back_rounds) {
        EXPECT_EQ(json_dump(revert(turn["id"])), put_back_answer(cases, round));
        expect_links(repo, cases);
    }
    EXPECT_EQ(read_text(repo / "a.txt"), "one\n");
    EXPECT_EQ(read_text(repo / "sub" / "b.txt"), "keep\n");

    EXPECT_EQ(json_dump(app().ok("turn_restore_before", {{"session", tab}, {"id", turn["id"]}})),
              R"({"reverted":["mine"],"skipped":[]})");
    EXPECT_EQ(fs::read_symlink(repo / "mine").string(), "a.txt");
    git.output(repo, "ln -s a.txt nl");
    EXPECT_EQ(json_dump(app().ok("turn_restore_before", {{"session", tab}, {"id", turn["id"]}})),
              R"({"reverted":["nl"],"skipped":[]})");
    EXPECT_FALSE(fs::is_symlink(repo / "nl"));
}

// Another session's turn in a repository that has made git wait since (a FIFO .gitattributes that
// its diff and its snapshot meet) holds up its own calls only, not this session's.
TEST_F(TurnUndo, ATurnWhoseRepositoryMakesGitWaitHoldsUpNoOtherSessionsTurns) {
    auto env = driver_env();
    env.insert(env.end(), {"TB_TEST_HOOK_EDIT_WAIT_MS=60000", "TB_TEST_GIT_READ_MS=120000"});
    driver = std::make_unique<DriverProcess>(env);
    driver->ready();
    std::string id = record_turn();
    const std::string other = "tab-hostile";
    hook({{"hook_event_name", "UserPromptSubmit"}, {"session_id", "s-2"}, {"cwd", repo2}, {"prompt", "p"}},
         other);
    ASSERT_TRUE(app().wait_event("turn-update").has_value());
    write_text(repo2 / "x.txt", "y\n");
    hook({{"hook_event_name", "Stop"}, {"session_id", "s-2"}, {"cwd", repo2}}, other);
    ASSERT_TRUE(app().wait_event("turn-update").has_value());
    Json hostile = app().ok("turns_list", {{"session", other}})[0];
    ASSERT_EQ(run_shell("mkfifo '" + (repo2 / ".gitattributes").string() + "'"), 0);

    long diff = app().post(
        "turn_diff", {{"session", other}, {"id", hostile["id"]}, {"file", "x.txt"}, {"ignoreWs", false}});
    long revert_other =
        app().post("turn_revert", {{"session", other}, {"id", hostile["id"]}, {"paths", nullptr}});
    Json own = app().ok("turn_diff", {{"session", tab}, {"id", id}, {"file", "a.txt"}, {"ignoreWs", false}});
    EXPECT_EQ(own["base"], "before");
    EXPECT_EQ(revert(id, {"a.txt"})["reverted"].dump(), R"(["a.txt"])");

    // Something writes to the FIFO at last, and it goes: the waiting calls answer.
    UniqueFd writer(::open((repo2 / ".gitattributes").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(writer) << "git no longer waits on the FIFO";
    fs::remove(repo2 / ".gitattributes");
    writer.reset();
    EXPECT_TRUE(app().answer(diff, std::chrono::seconds(60)).contains("ok"));
    EXPECT_TRUE(app().answer(revert_other, std::chrono::seconds(60)).contains("ok"));
}

TEST_F(TurnUndo, RevertRefusesATurnThatIsNotRecordedOrStillRunning) {
    std::string id = record_turn();
    EXPECT_EQ(app().error("turn_revert", {{"session", tab}, {"id", "1"}, {"paths", nullptr}}),
              "that turn is no longer recorded");
    EXPECT_EQ(app().error("turn_restore_before", {{"session", "nobody"}, {"id", id}}),
              "that turn is no longer recorded");
    prompt("still going", repo);
    turn_update();
    std::string running = turns_file().back()["id"];
    EXPECT_EQ(app().error("turn_revert", {{"session", tab}, {"id", running}}), "the turn is still running");
    EXPECT_FALSE(logged("revert:"));
}

TEST_F(TurnUndo, RestoreBeforePutsBackEveryPathThatDiffersLaterChangesIncluded) {
    std::string id = record_turn();
    Json restored = app().ok("turn_restore_before", {{"session", tab}, {"id", id}});
    EXPECT_EQ(json_dump(restored), R"({"reverted":["a.txt","c.txt","sub/b.txt"],"skipped":[]})");
    EXPECT_EQ(read_text(repo / "a.txt"), "one\n");
    EXPECT_FALSE(fs::exists(repo / "c.txt"));
    EXPECT_TRUE(logged("INFO  turn  tab-0123 restore: 3 file(s) put back")) << log_text();
    EXPECT_EQ(turns_file().back()["label"], "Restored 3 files to before: fix it");

    EXPECT_EQ(json_dump(app().ok("turn_restore_before", {{"session", tab}, {"id", id}})),
              R"({"reverted":[],"skipped":[]})");
    EXPECT_TRUE(logged("INFO  turn  tab-0123 restore: 0 file(s) put back"));
    EXPECT_EQ(turns_file().size(), 2u);

    // A file the turn never touched, changed by hand since, goes back too.
    write_text(repo / "sub" / "b.txt", "mine\n");
    EXPECT_EQ(json_dump(app().ok("turn_restore_before", {{"session", tab}, {"id", id}})),
              R"({"reverted":["sub/b.txt"],"skipped":[]})");
    EXPECT_EQ(read_text(repo / "sub" / "b.txt"), "keep\n");
    EXPECT_EQ(turns_file().back()["label"], "Restored 1 file to before: fix it");
}

} // namespace
