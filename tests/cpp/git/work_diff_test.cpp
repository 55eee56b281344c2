// work_diff through the real program: untracked files as added, staged and unstaged views.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Rows in a compact form: "kind left right" with sides as "no:text" or "-".
std::string rows_text(const Json& diff) {
    std::string out;
    // Rows are joined in answer order with "|" between them, so one string comparison also catches
    // a missing, extra or misplaced row.
    for (const Json& row : diff["rows"]) {
        auto side = [](const Json& line) {
            return line.is_null()
                       ? std::string("-")
                       : std::to_string(line["no"].get<int>()) + ":" + line["text"].get<std::string>();
        };
        if (!out.empty())
            out += "|";
        out += row["kind"].get<std::string>() + " " + side(row["left"]) + " " + side(row["right"]);
    }
    return out;
}

class WorkDiff : public ::testing::Test {
protected:
    // Sends all four arguments each time, because the command rejects a call that leaves out
    // ignoreWs. The result comes back without the ok wrapper.
    Json diff(const std::string& file, bool staged, bool ignore_ws = false) {
        return driver.ok(
            "work_diff",
            {{"repo", repo.string()}, {"file", file}, {"staged", staged}, {"ignoreWs", ignore_ws}});
    }

    GitSandbox git;
    // Everything after the commit is left unstaged and three.txt is never added, so the staged
    // view is empty until a test stages something. The indent.txt edit swaps two spaces for a tab
    // and changes nothing else.
    fs::path repo = git.script("repo", R"(
git init -q
printf 'keep\ngone\n' > tracked.txt; printf 'x\n  y\n' > indent.txt; printf 'd1\nd2\n' > deleted.txt
printf 'brackets\n' > '[a].txt'; printf 'plain\n' > a.txt
git add . && git commit -qm base
printf 'keep\nnew\n' > tracked.txt
printf 'x\n\ty\n' > indent.txt
rm deleted.txt
printf 'brackets2\n' > '[a].txt'; printf 'plain2\n' > a.txt
printf 'a\nb\nc\n' > three.txt
)");
    DriverProcess driver{git.env()};
};

TEST_F(WorkDiff, UntrackedFileIsAllAdded) {
    Json shown = diff("three.txt", false);
    EXPECT_EQ(shown, Json::parse(R"({"old_path":"three.txt","new_path":"three.txt","base":"","binary":false,
        "rows":[{"kind":"add","left":null,"right":{"no":1,"text":"a"}},
                {"kind":"add","left":null,"right":{"no":2,"text":"b"}},
                {"kind":"add","left":null,"right":{"no":3,"text":"c"}}],"note":null})"));
    // An untracked file is in neither HEAD nor the index, so the staged view has nothing to
    // compare and says so in its note.
    Json staged = diff("three.txt", true);
    EXPECT_TRUE(staged["rows"].empty());
    EXPECT_EQ(staged["note"], "no content change");
    EXPECT_EQ(staged["base"], "HEAD");
}

TEST_F(WorkDiff, UntrackedFilesTooLargeBinaryEmptyOrOutside) {
    // The limit is 3 MiB, or 3145728 bytes. This file is one byte over it and is refused. The next
    // one is 3145727 bytes plus a newline, exactly at the limit, and is shown.
    write_text(repo / "big.txt", std::string(3145729, 'x'));
    write_text(repo / "limit.txt", std::string(3145727, 'y') + "\n");
    // The length is given because a string built from the bare literal would end at the zero byte,
    // and that byte is what makes the file binary.
    write_text(repo / "zero.bin", std::string("ab\0cd", 5));
    write_text(repo / "empty.txt", "");
    write_text(git / "outside.txt", "secret\n");

    Json big = diff("big.txt", false);
    // 3145729 / 1024 is a little over 3072, and the note drops the fraction.
    EXPECT_EQ(big["note"], "file too large to show (3072 KB)");
    EXPECT_EQ(big["binary"], false);
    EXPECT_TRUE(big["rows"].empty());
    Json limit = diff("limit.txt", false);
    EXPECT_EQ(limit["rows"].size(), 1u);
    EXPECT_EQ(limit["note"], nullptr);
    Json zero = diff("zero.bin", false);
    EXPECT_EQ(zero["binary"], true);
    EXPECT_EQ(zero["note"], "binary file");
    Json empty = diff("empty.txt", false);
    EXPECT_TRUE(empty["rows"].empty());
    // An empty untracked file has no rows and no note, unlike the staged view of a file without
    // changes, which has a note.
    EXPECT_EQ(empty["note"], nullptr);

    auto ask = [&](const std::string& file) {
        return driver.error(
            "work_diff", {{"repo", repo.string()}, {"file", file}, {"staged", false}, {"ignoreWs", false}});
    };
    EXPECT_EQ(ask("../outside.txt"), "read ../outside.txt: that path is not inside the folder");
    EXPECT_EQ(ask("nothing-here.txt"), "read nothing-here.txt: the file is gone");
    // The link's own name lies inside the repository, but its target does not. The check must
    // therefore follow links before the file is read.
    fs::create_symlink(git / "outside.txt", repo / "link.txt");
    EXPECT_EQ(ask("link.txt"), "read link.txt: that path is not inside the folder");
}

TEST_F(WorkDiff, TrackedViewsAndTheirBases) {
    Json unstaged = diff("tracked.txt", false);
    // The unstaged view compares the work tree with the index, and the staged view compares the
    // index with HEAD.
    EXPECT_EQ(unstaged["base"], "staged");
    // The removed and the added line are paired into one change row, while the unchanged line
    // keeps its number on both sides.
    EXPECT_EQ(rows_text(unstaged), "same 1:keep 1:keep|change 2:gone 2:new");
    Json staged = diff("tracked.txt", true);
    EXPECT_EQ(staged["base"], "HEAD");
    // Nothing has been staged, so the index still equals HEAD.
    EXPECT_EQ(staged["note"], "no content change");

    // A deleted file has no right side, so each old line is a del row.
    EXPECT_EQ(rows_text(diff("deleted.txt", false)), "del 1:d1 -|del 2:d2 -");
    EXPECT_EQ(rows_text(diff("indent.txt", false)), "same 1:x 1:x|change 2:  y 2:\ty");
    // Both lines are indented and differ just in which blanks they use, so no row is left once
    // whitespace is ignored.
    EXPECT_EQ(diff("indent.txt", false, true)["note"], "no content change");
}

TEST_F(WorkDiff, BracketsInANameAreTakenLiterally) {
    Json shown = diff("[a].txt", false);
    EXPECT_EQ(rows_text(shown), "change 1:brackets 1:brackets2");
    EXPECT_EQ(shown["old_path"], "[a].txt");
    // Both files are staged, so a name read as a pattern would bring the lines of a.txt into the
    // staged view as well.
    ASSERT_EQ(run_shell("cd '" + repo.string() + "' && git add '[a].txt' a.txt"), 0);
    EXPECT_EQ(rows_text(diff("[a].txt", true)), "change 1:brackets 1:brackets2");
}

TEST_F(WorkDiff, ArgumentsAreRequired) {
    // rfind from position 0 returns 0 just when the error starts with this text, so the reason
    // after the colon is left open.
    EXPECT_EQ(driver.error("work_diff", {{"repo", repo.string()}, {"file", "a.txt"}, {"staged", false}})
                  .rfind("invalid args `ignoreWs` for command `work_diff`: ", 0),
              0u);
}

} // namespace
