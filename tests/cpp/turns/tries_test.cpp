// Parallel tries in worktrees made by `git worktree add .claude/worktrees/<name>`, through the real
// program: comparing them, one file's diff, taking one into the main folder, removing worktrees, and
// the exclude line that keeps worktree sessions' folders out of the main repository.
#include "turn_fixture.hpp"

namespace fs = std::filesystem;

namespace {

// The tests follow the program's own sequence: compare gives each try a summary with a base and a
// tree, and those two ids are what the diff and the apply are asked for. Results are then read
// from the main folder, the log and the tab's turns file.
class Tries : public TurnRecording {
protected:
    // t1 committed part of its work and left an edit and an untracked file; t2's folder is gone;
    // t3 deleted d.txt and edited b.txt; t4 is clean and locked.
    fs::path main = git.script("main", R"SH(
git init -q
printf 'one\n' > a.txt; printf 'two\n' > b.txt; printf 'gone\n' > d.txt
git add -A && git commit -qm base
for t in t1 t2 t3 t4; do git worktree add -q .claude/worktrees/$t 2>/dev/null; done
cd .claude/worktrees/t1
printf 'committed\n' > a.txt && git commit -qam work
printf 'two\nedited\n' > b.txt; printf 'new\n' > n.txt
cd ../t3 && rm d.txt && printf 'two\nthree\n' > b.txt
cd ../../.. && rm -rf .claude/worktrees/t2 && git worktree lock .claude/worktrees/t4
)SH");
    fs::path worktree(const std::string& name) { return main / ".claude" / "worktrees" / name; }
    Json ref(const std::string& name) { return {{"session", "s-" + name}, {"path", worktree(name)}}; }
    Json compare(const Json& tries) { return app().ok("tries_compare", {{"main", main}, {"tries", tries}}); }
    // Hands back the ids from the summary, so the state applied is the one recorded at the
    // comparison. The session is the fixture's tab because `turns_file` reads that tab's file.
    Json apply(const Json& summary) {
        return app().ok("try_apply", {{"session", tab},
                                      {"main", main},
                                      {"base", summary["base"]},
                                      {"tree", summary["tree"]},
                                      {"label", "Took try 1 into the main folder"}});
    }
    // For calls expected to fail; it returns the message. Successful removals call `ok` directly.
    std::string remove_error(const fs::path& path, bool force = false) {
        return app().error("try_remove", {{"main", main}, {"path", path}, {"force", force}});
    }
    std::string git_in_main(const std::string& command) { return git.output(main, command); }
};

TEST_F(Tries, CompareListsCommittedEditedAndUntrackedWorkAndReportsAMissingFolder) {
    Json summaries = compare(Json::array({ref("t1"), ref("t2")}));
    ASSERT_EQ(summaries.size(), 2u) << summaries;
    Json t1 = summaries[0];
    EXPECT_EQ(t1["session"], "s-t1");
    EXPECT_EQ(t1["branch"], "t1");
    // t1 has a commit of its own, yet its base is the commit it started from, which is still the
    // main folder's HEAD. Measuring from t1's HEAD would lose the committed a.txt.
    EXPECT_EQ(t1["base"], git_in_main("git rev-parse HEAD"));
    EXPECT_EQ(t1["tree"].get<std::string>().size(), 40u);
    EXPECT_EQ(
        t1["files"].dump(),
        R"([{"status":"M","path":"a.txt"},{"status":"M","path":"b.txt"},{"status":"A","path":"n.txt"}])");
    // a.txt replaces one line (1 added, 1 deleted), b.txt gains "edited" and the untracked n.txt
    // counts its single line: 3 added and 1 deleted.
    EXPECT_EQ(t1["added"], 3);
    EXPECT_EQ(t1["deleted"], 1);
    EXPECT_TRUE(t1["error"].is_null());
    // A missing folder fills its own entry's error and leaves the other fields empty, so one lost
    // try does not fail the comparison of the rest.
    EXPECT_EQ(json_dump(summaries[1]), json_dump(Json{{"session", "s-t2"},
                                                      {"path", worktree("t2")},
                                                      {"branch", ""},
                                                      {"base", ""},
                                                      {"tree", ""},
                                                      {"files", Json::array()},
                                                      {"added", 0},
                                                      {"deleted", 0},
                                                      {"error", "the worktree folder no longer exists"}}));
    // The worktree itself is only read.
    EXPECT_EQ(git.output(worktree("t1"), "git status --porcelain"), " M b.txt\n?? n.txt");
    EXPECT_EQ(compare(Json::array()), Json::array());

    Json diff = app().ok("try_diff", {{"path", worktree("t1")},
                                      {"base", t1["base"]},
                                      {"tree", t1["tree"]},
                                      {"file", "a.txt"},
                                      {"ignoreWs", false}});
    EXPECT_EQ(diff["base"], "start");
    EXPECT_EQ(diff["rows"].dump(),
              R"([{"kind":"change","left":{"no":1,"text":"one"},"right":{"no":1,"text":"committed"}}])");
    // `--output=` is an option of `git diff` that writes a file. Each id is replaced in turn while
    // the other stays valid, so both fields must be refused for the file to stay absent.
    fs::path written = git / "x";
    for (const char* field : {"base", "tree"}) {
        Json args = {{"path", worktree("t1")},
                     {"base", t1["base"]},
                     {"tree", t1["tree"]},
                     {"file", "a.txt"},
                     {"ignoreWs", false}};
        args[field] = "--output=" + written.string();
        EXPECT_FALSE(app().error("try_diff", args).empty());
    }
    EXPECT_FALSE(fs::exists(written));
}

TEST_F(Tries, ApplyCopiesTheTrysFilesOnceAndLeavesFilesChangedInTheMainFolder) {
    Json summaries = compare(Json::array({ref("t1"), ref("t3")}));
    Json applied = apply(summaries[0]);
    // "reverted" lists the paths that were written, also when a try is being taken rather than a
    // turn undone.
    EXPECT_EQ(json_dump(applied), R"({"reverted":["a.txt","b.txt","n.txt"],"skipped":[]})");
    EXPECT_EQ(read_text(main / "a.txt"), "committed\n");
    EXPECT_EQ(read_text(main / "n.txt"), "new\n");
    EXPECT_EQ(git_in_main("git log --oneline | wc -l"), "1") << "nothing is committed";
    EXPECT_TRUE(logged("INFO  tries tab-0123 applied: 3 file(s), 0 left alone")) << log_text();
    Json turns = turns_file();
    // An assert, because the following lines index the first turn.
    ASSERT_EQ(turns.size(), 1u) << turns;
    EXPECT_EQ(turns[0]["kind"], "revert");
    EXPECT_EQ(turns[0]["label"], "Took try 1 into the main folder");
    EXPECT_EQ(turns[0]["repo"], main.string());
    EXPECT_EQ(turns[0]["files"].size(), 3u);

    // All three files now equal the try's, so nothing is written. The checks below expect no
    // second turn: an apply that changes nothing must not leave an empty one to revert.
    EXPECT_EQ(json_dump(apply(summaries[0])),
              R"({"reverted":[],"skipped":[["a.txt","already the same as this try"],)"
              R"(["b.txt","already the same as this try"],["n.txt","already the same as this try"]]})");
    EXPECT_EQ(turns_file().size(), 1u);
    EXPECT_TRUE(logged("INFO  tries tab-0123 applied: 0 file(s), 3 left alone"));

    // t3's b.txt meets t1's in the main folder; its deletion of d.txt goes through.
    EXPECT_EQ(json_dump(apply(summaries[1])),
              R"({"reverted":["d.txt"],"skipped":[["b.txt","changed in the main folder since the tries )"
              R"(started - not touched"]]})");
    EXPECT_FALSE(fs::exists(main / "d.txt"));
    // Three versions of b.txt meet here: the base has "two", the main folder has t1's "edited"
    // after it, and t3 has "three". The main folder matches neither the base nor t3, so its text
    // is kept.
    EXPECT_EQ(read_text(main / "b.txt"), "two\nedited\n");

    // The apply is a turn like any other: reverting it puts the main folder back.
    Json reverted = app().ok("turn_revert", {{"session", tab}, {"id", turns[0]["id"]}, {"paths", nullptr}});
    // Null paths mean the whole turn. a.txt gets its old text, and n.txt, which did not exist
    // before the turn, is deleted. d.txt is not in the list because its deletion belongs to the
    // later apply.
    EXPECT_EQ(reverted["reverted"].dump(), R"(["a.txt","b.txt","n.txt"])");
    EXPECT_EQ(read_text(main / "a.txt"), "one\n");
    EXPECT_FALSE(fs::exists(main / "n.txt"));
}

// A file's mode is part of its state: the main folder's chmod after the tries started keeps its
// file out of the apply, and the try's own chmod, once applied, is the same as the try.
TEST_F(Tries, ApplyTellsAChangedModeAsItTellsChangedContent) {
    // t5 starts from the commit with both scripts. Afterwards t5 changes the text of tool.sh and
    // only the mode of s.sh, while the main folder changes only the mode of tool.sh.
    git_in_main(R"SH(set -e
printf 'echo tool\n' > tool.sh; printf 'echo s\n' > s.sh
git add tool.sh s.sh && git commit -qm scripts
git worktree add -q .claude/worktrees/t5 2>/dev/null
cd .claude/worktrees/t5 && printf 'echo better tool\n' > tool.sh && chmod +x s.sh
cd ../../.. && chmod +x tool.sh
)SH");
    Json t5 = compare(Json::array({ref("t5")}))[0];
    ASSERT_EQ(t5["files"].dump(), R"([{"status":"M","path":"s.sh"},{"status":"M","path":"tool.sh"}])") << t5;
    const std::string main_changed =
        R"(["tool.sh","changed in the main folder since the tries started - not touched"])";

    // The text of tool.sh in the main folder still equals the base; its mode alone marks it as
    // changed there and keeps the try's version out.
    EXPECT_EQ(json_dump(apply(t5)), R"({"reverted":["s.sh"],"skipped":[)" + main_changed + "]}");
    // The two modes have different origins: s.sh got its from the apply, tool.sh from the main
    // folder's own chmod.
    EXPECT_EQ(git_in_main("stat -c %a s.sh tool.sh"), "755\n755");
    EXPECT_EQ(read_text(main / "tool.sh"), "echo tool\n");
    ASSERT_EQ(turns_file().size(), 1u);
    // The turn holds only what was written; the skipped tool.sh is not in it.
    EXPECT_EQ(turns_file()[0]["files"].dump(), R"([{"status":"M","path":"s.sh"}])");

    EXPECT_EQ(json_dump(apply(t5)),
              R"({"reverted":[],"skipped":[["s.sh","already the same as this try"],)" + main_changed + "]}");
    EXPECT_EQ(turns_file().size(), 1u);
}

// A link's state is its target text, as git stores it: the try's re-pointed, added and deleted links
// are taken as links, once, and the main folder's own link or folder where the try made a file stays.
TEST_F(Tries, ApplyTellsLinksByTheirTargetsAndWritesThemAsLinks) {
    // l, nl and gone change only in the try. mine is re-pointed on both sides to different
    // targets, and new.txt and new.dir are files in the try but a link and a folder in the main
    // folder. The -n makes ln replace a link itself.
    git_in_main(R"SH(set -e
ln -s a.txt l; ln -s a.txt gone; ln -s a.txt mine
git add l gone mine && git commit -qm links
git worktree add -q .claude/worktrees/t6 2>/dev/null
cd .claude/worktrees/t6
ln -sfn b.txt l; ln -s a.txt nl; rm gone; ln -sfn b.txt mine; printf 'try\n' | tee new.txt > new.dir
cd ../../.. && ln -sfn d.txt mine && ln -s a.txt new.txt && mkdir new.dir && printf 'own\n' > new.dir/own.txt
)SH");
    Json t6 = compare(Json::array({ref("t6")}))[0];
    const std::string main_changed = "changed in the main folder since the tries started - not touched";
    const std::string same = "already the same as this try";
    // Columns are the path, the reason for skipping in the first and second round, and the link
    // target afterwards. The rows are in the order of the answer's paths, because
    // `put_back_answer` keeps the table's order. new.dir has no target since it is a folder, gone
    // since it is deleted.
    const std::vector<PutBackCase> cases = {
        {"gone", "", same, ""},
        {"l", "", same, "b.txt"},
        {"mine", main_changed, main_changed, "d.txt"},
        {"new.dir", main_changed, main_changed, ""},
        {"new.txt", main_changed, main_changed, "a.txt"},
        {"nl", "", same, "a.txt"},
    };
    // The first round takes gone, l and nl; the second finds them equal to the try and skips all
    // six. The links are checked after both rounds, so a repeat must not disturb them either.
    for (PutBackRound round : put_back_rounds) {
        EXPECT_EQ(json_dump(apply(t6)), put_back_answer(cases, round));
        expect_links(main, cases);
    }
    // Links in the main folder point to a.txt, so writing through one instead of replacing it
    // would have changed this text.
    EXPECT_EQ(read_text(main / "a.txt"), "one\n");
    EXPECT_EQ(read_text(main / "new.dir" / "own.txt"), "own\n");
    EXPECT_EQ(turns_file().size(), 1u);
}

TEST_F(Tries, RemoveTakesOnlyAWorktreeDirectlyUnderTheMainFoldersWorktrees) {
    const std::string refusal =
        "only worktrees under .claude/worktrees of this repository can be removed here";
    fs::create_directories(main / "src");
    // In order: an ordinary folder, the worktrees folder itself, a relative path, a worktree whose
    // folder is gone, and a path that starts inside t1 but climbs back to the main folder. The
    // last would pass a check of its beginning alone.
    for (const fs::path& path :
         {main / "src", main / ".claude" / "worktrees", fs::path(".claude/worktrees/t4"), worktree("t2"),
          worktree("t1") / ".." / ".." / ".."})
        EXPECT_EQ(remove_error(path), refusal) << path;
    EXPECT_NE(git_in_main("git worktree list --porcelain").find("locked"), std::string::npos)
        << "no git ran for a refusal";

    // Without force, git's own refusal comes back and the uncommitted work in t1 stays on disk.
    std::string refused = remove_error(worktree("t1"));
    EXPECT_NE(refused.find("contains modified or untracked files"), std::string::npos) << refused;
    EXPECT_TRUE(fs::exists(worktree("t1") / "n.txt"));
    EXPECT_TRUE(
        app().ok("try_remove", {{"main", main}, {"path", worktree("t1")}, {"force", true}}).is_null());
    EXPECT_FALSE(fs::exists(worktree("t1")));
    // Removing the worktree keeps its branch, so the commit made in t1 can still be reached.
    EXPECT_EQ(git_in_main("git branch --list t1"), "  t1") << "the branch stays";
    EXPECT_TRUE(logged("INFO  tries worktree removed"));

    // t4 is locked, and a plain `git worktree remove` refuses that. The removal has to deal with
    // the lock although force is false; force is about unsaved work, and t4 has none.
    EXPECT_TRUE(
        app().ok("try_remove", {{"main", main}, {"path", worktree("t4")}, {"force", false}}).is_null());
    EXPECT_FALSE(fs::exists(worktree("t4")));
}

TEST_F(Tries, WorktreeSessionsKeepTheWorktreesOutOfTheRepositoryUntilTheLastIsRemoved) {
    fs::path exclude = main / ".git" / "info" / "exclude";
    // The user's own lines, one of them the same pattern, and no line end at the end.
    const std::string mine = "# mine\n/.claude/worktrees/\n*.log";
    // The same pattern in the user's lines means it cannot tell the program's entry from theirs,
    // and the missing line end means one has to be added before the entry.
    write_text(exclude, mine);
    fs::perms mode = fs::status(exclude).permissions();
    fs::create_directories(git / "bin");
    fs::create_symlink(source_dir() / "tests" / "fixtures" / "fake-claude", git / "bin" / "claude");
    auto env = driver_env();
    env.push_back("PATH=" + (git / "bin").string() + ":/usr/bin:/bin");
    driver = std::make_unique<DriverProcess>(env);
    driver->ready();
    const std::vector<std::string> sessions = {"try-abc123-1", "try-abc123-2"};
    for (const std::string& name : sessions) {
        Json args = {{"id", name},
                     {"cwd", main},
                     {"args", {"--session-id", name, "--worktree", name}},
                     {"cols", 80},
                     {"rows", 24}};
        EXPECT_TRUE(app().ok("session_spawn", args).is_null());
    }
    const std::string owned = "# Tallowbrook: the worktrees of its parallel tries (removed with the last "
                              "one)\n/.claude/worktrees/\n";
    auto exclude_text = [&] { return read_file(exclude, 1 << 20).value_or(""); };
    // Waits up to 10 seconds (500 times 20 ms) for the second worktree and the changed exclude
    // file, since both may come after the spawn has answered. On a timeout the comparison below
    // fails with the text found.
    for (int i = 0; i < 500 && !(fs::exists(worktree(sessions[1])) && exclude_text() != mine); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Two sessions were started and the entry is there once.
    EXPECT_EQ(exclude_text(), mine + "\n" + owned) << "added once, after the user's lines";
    EXPECT_EQ(app().ok("work_status", {{"repo", main}})["files"], Json::array());
    // With their folder ignored, a try is still compared and taken.
    Json t3 = compare(Json::array({ref("t3")}))[0];
    EXPECT_TRUE(t3["error"].is_null()) << t3;
    // The edited b.txt and the deleted d.txt; the exclude entry hides the folder from the main
    // repository's status, not from the comparison.
    EXPECT_EQ(apply(t3)["reverted"].size(), 2u);

    // Each session must have ended before its worktree is removed, so no process is still working
    // in the folder.
    for (const std::string& name : sessions) {
        app().ok("session_kill", {{"id", name}});
        ASSERT_TRUE(app().wait_event("pty-exit").has_value());
    }
    // t2 is not in this list because its folder is already gone, and it does not hold the entry
    // back either: the entry goes with t4, the last one on disk.
    for (const char* name : {"t1", "t3", "try-abc123-1", "try-abc123-2"}) {
        EXPECT_EQ(exclude_text(), mine + "\n" + owned) << "kept while a worktree is left, before " << name;
        app().ok("try_remove", {{"main", main}, {"path", worktree(name)}, {"force", true}});
    }
    EXPECT_TRUE(fs::exists(worktree("t4")));
    EXPECT_EQ(exclude_text(), mine + "\n" + owned);
    app().ok("try_remove", {{"main", main}, {"path", worktree("t4")}, {"force", false}});
    // The line end added after "*.log" stays, and so does the user's own copy of the pattern.
    // Deleting lines by pattern would have taken that too.
    EXPECT_EQ(exclude_text(), mine + "\n") << "only our lines go, with the last worktree";
    // Adding and removing the entry rewrites the file's content but must keep the permissions it
    // had.
    EXPECT_EQ(fs::status(exclude).permissions(), mode);
}

} // namespace
