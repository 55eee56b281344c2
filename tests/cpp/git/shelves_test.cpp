// Shelves through the real program: saving chosen files, listing only this application's stashes,
// applying with and without conflicts, deleting, and a stash that git made before failing.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Saves, lists, applies and drops shelves by commands to the running program, then checks the
// answers, the files on disk and git's own stash list. A shelf is a git stash, and the id returned
// by saving is what apply and drop take. The helper that sends a command adds the repository and
// returns the whole answer, so a test can look at ok, result or error. The sandbox is declared
// first because both the repository and the program's environment come from it.
class Shelves : public ::testing::Test {
protected:
    Json call(const std::string& name, Json args) {
        args["repo"] = repo.string();
        return driver.call(name, args);
    }
    Json list() { return call("shelf_list", Json::object())["result"]; }

    GitSandbox git;
    fs::path repo = git.script("repo", R"(
git init -q
echo one > a.txt && echo keep > b.txt && git add . && git commit -qm base
)");
    DriverProcess driver{git.env()};
};

TEST_F(Shelves, SaveListApplyAndApplyAgain) {
    write_text(repo / "a.txt", "two\n");
    write_text(repo / "new.txt", "fresh\n");
    // This change is not among the chosen paths, so it must still be in the work tree after the
    // save.
    write_text(repo / "b.txt", "stays\n");
    Json saved = call("shelf_save", {{"name", "  wip\nmore"}, {"paths", {"a.txt", "new.txt"}}});
    ASSERT_EQ(saved["ok"], true) << saved.dump();

    Json shelves = list();
    ASSERT_EQ(shelves.size(), 1u);
    EXPECT_EQ(shelves[0]["id"], saved["result"]);
    // The name is cut to its first line and trimmed: "  wip\nmore" becomes "wip".
    EXPECT_EQ(shelves[0]["name"], "wip");
    EXPECT_EQ(shelves[0]["files"],
              Json::parse(R"([{"status":"M","path":"a.txt"},{"status":"A","path":"new.txt"}])"));
    // The bound is in milliseconds. A time given in seconds, about a thousand times smaller, would
    // fail here.
    EXPECT_GT(shelves[0]["time_ms"].get<uint64_t>(), 1600000000000ull);
    // Saving puts a.txt back to its committed text and takes the untracked new.txt away.
    EXPECT_EQ(read_text(repo / "a.txt"), "one\n");
    EXPECT_FALSE(fs::exists(repo / "new.txt"));
    EXPECT_EQ(read_text(repo / "b.txt"), "stays\n");
    auto lines = git.log_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // Just the end of the line is compared, which leaves whatever stands before the level
        // open.
        return line.ends_with("INFO  git   shelve " + repo.string() + ": 2 file(s)");
    }));

    Json id = saved["result"];
    EXPECT_EQ(call("shelf_apply", {{"id", id}})["result"],
              Json::parse(R"({"conflicts":false,"message":"Changes are back in the working tree."})"));
    EXPECT_EQ(read_text(repo / "new.txt"), "fresh\n");
    // A clean apply also removes the shelf, so its id is unknown to a second apply and to a drop.
    EXPECT_EQ(call("shelf_apply", {{"id", id}})["error"], "that shelf no longer exists - refresh");
    EXPECT_EQ(call("shelf_drop", {{"id", id}})["error"], "that shelf no longer exists - refresh");
}

TEST_F(Shelves, OnlyThisApplicationsStashesAreListed) {
    // Runs in the existing repository and leaves two stashes, of which just the second has the
    // application's prefix.
    git.script("repo", R"(
echo 1 > a.txt && git stash push -q -m 'plain stash'
echo 2 > a.txt && git stash push -q -m 'tallowbrook: first tallowbrook: second'
)");
    Json shelves = list();
    ASSERT_EQ(shelves.size(), 1u);
    // The name is all that follows the first prefix, so the same word later in the text stays.
    EXPECT_EQ(shelves[0]["name"], "first tallowbrook: second");
    // A folder outside any repository gives an empty list, not an error.
    EXPECT_EQ(driver.ok("shelf_list", {{"repo", git.root().string()}}), Json::array());

    EXPECT_EQ(call("shelf_save", {{"name", "x"}, {"paths", Json::array()}})["error"], "nothing to shelve");
    // b.txt is unchanged, so git stashes nothing. The save has to notice that and report it, as
    // there is no id to return.
    EXPECT_EQ(call("shelf_save", {{"name", "x"}, {"paths", {"b.txt"}}})["error"],
              "git made no stash - were the files unchanged?");
    write_text(repo / "b.txt", "changed\n");
    ASSERT_EQ(call("shelf_save", {{"name", " \n"}, {"paths", {"b.txt"}}})["ok"], true);
    // A name of blanks falls back to "changes". The newest shelf comes first, ahead of the one
    // scripted above.
    EXPECT_EQ(list()[0]["name"], "changes");
}

TEST_F(Shelves, AStagedRenameIsOneEntryAndAFailedPushLeavesNoStash) {
    git.script("repo", "git mv a.txt moved.txt");
    // git makes the stash, then fails on the old path: the shelf must not stay behind.
    Json both = call("shelf_save", {{"name", "both"}, {"paths", {"a.txt", "moved.txt"}}});
    EXPECT_EQ(both["ok"], false);
    EXPECT_EQ(git.output(repo, "git stash list"), "");
    // The failed save also leaves the staged rename as it was.
    EXPECT_EQ(git.output(repo, "git status --short"), "R  a.txt -> moved.txt");

    // The new path alone is enough to shelve the whole rename, and it is listed as one R entry.
    ASSERT_EQ(call("shelf_save", {{"name", "moved"}, {"paths", {"moved.txt"}}})["ok"], true);
    EXPECT_EQ(list()[0]["files"], Json::parse(R"([{"status":"R","path":"moved.txt"}])"));
}

TEST_F(Shelves, ANameThatIsNotUtf8IsShelvedAsWorkStatusGaveIt) {
    write_text(repo / "\377.txt", "fresh\n");
    Json files = call("work_status", Json::object())["result"]["files"];
    ASSERT_EQ(files.size(), 1u);
    // JSON text cannot hold the byte FF, so the answer carries some other form of the name. The
    // test takes that form as given, and the save must lead it back to the same file.
    std::string name = files[0]["path"];
    ASSERT_EQ(call("shelf_save", {{"name", "odd"}, {"paths", {name}}})["ok"], true);
    EXPECT_FALSE(fs::exists(repo / "\377.txt"));
    EXPECT_EQ(list()[0]["files"], Json::parse(R"([{"status":"A","path":")" + name + R"("}])"));
}

TEST_F(Shelves, ApplyFindsTheShelfAgainAndReportsConflictsOrGitsRefusal) {
    write_text(repo / "a.txt", "older\n");
    Json older = call("shelf_save", {{"name", "older"}, {"paths", {"a.txt"}}})["result"];
    write_text(repo / "b.txt", "newer\n");
    Json newer = call("shelf_save", {{"name", "newer"}, {"paths", {"b.txt"}}})["result"];
    // Dropping the newer stash moves the older one from stash@{1} to stash@{0}. Its id must still
    // find it, so an id cannot be a position in the list.
    ASSERT_EQ(call("shelf_drop", {{"id", newer}})["result"], nullptr);

    write_text(repo / "a.txt", "in the way\n");
    // The uncommitted edit would be overwritten, so git refuses. The file and the shelf both have
    // to survive that.
    Json refused = call("shelf_apply", {{"id", older}});
    EXPECT_NE(refused["error"].get<std::string>().find("a.txt"), std::string::npos) << refused.dump();
    EXPECT_EQ(read_text(repo / "a.txt"), "in the way\n");
    EXPECT_EQ(list().size(), 1u);

    // With the edit committed, git no longer refuses but merges: "one" became "older" in the shelf
    // and "in the way" in the commit, which is a conflict.
    git.script("repo", "git commit -qam 'conflicting edit'");
    Json conflicted = call("shelf_apply", {{"id", older}})["result"];
    EXPECT_EQ(conflicted["conflicts"], true);
    EXPECT_EQ(conflicted["message"],
              "Some files need merging. Resolve them below; the shelf is kept until you delete it.");
    EXPECT_EQ(list().size(), 1u);
}

} // namespace
