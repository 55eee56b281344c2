// work_hunks and work_apply_hunks through the real program.
#include "git/hunks.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Twenty lines with the second and the nineteenth changed: two hunks of three lines of context.
const char* two_hunks = R"(
git init -q
seq 1 20 > f.txt && printf 'bin\0ary' > b.bin && echo m > mode.sh
git add . && git commit -qm base
sed -i -e 's/^2$/two/' -e 's/^19$/nineteen/' f.txt
printf 'bin\0ary2' > b.bin && chmod +x mode.sh && printf 'a\nb\n' > new.txt
)";

class Hunks : public ::testing::Test {
protected:
    // Goes through driver.ok because showing hunks has to succeed in these tests, while apply
    // returns the whole reply so that refusals can be read.
    Json hunks(const std::string& file, bool staged) {
        return driver.ok("work_hunks", {{"repo", repo.string()}, {"file", file}, {"staged", staged}});
    }
    // picks are positions in the list that hunks returned, and headers are the "@@" lines seen at
    // those positions. The two must match in number and order, which is how a changed file is
    // noticed.
    Json apply(const std::string& file, bool staged, Json picks, Json headers) {
        return driver.call("work_apply_hunks", {{"repo", repo.string()},
                                                {"file", file},
                                                {"staged", staged},
                                                {"picks", picks},
                                                {"headers", headers}});
    }

    // Order matters: the script needs the sandbox, and the driver its environment. Each test gets
    // a repository of its own, so staging in one does not show in another.
    GitSandbox git;
    fs::path repo = git.script("repo", two_hunks);
    DriverProcess driver{git.env()};
};

TEST_F(Hunks, StagesOneHunkOfTwoWhateverTheUsersPrefixSetting) {
    // This setting drops the a/ and b/ before paths in a diff. git apply strips one leading part
    // by default, so a patch made without them would not find f.txt.
    git.script("repo", "git config --global diff.noprefix true");
    Json shown = hunks("f.txt", false);
    ASSERT_EQ(shown["hunks"].size(), 2u) << shown.dump();
    const Json& second = shown["hunks"][1];
    EXPECT_EQ(second["header"], "@@ -16,5 +16,5 @@");
    EXPECT_EQ(second["adds"], 1);
    EXPECT_EQ(second["dels"], 1);
    EXPECT_EQ(second["lines"][3].dump(), R"({"kind":"del","old_no":19,"new_no":null,"text":"19"})");
    EXPECT_EQ(second["lines"][4].dump(), R"({"kind":"add","old_no":null,"new_no":19,"text":"nineteen"})");

    // Blanks and a carriage return at the end of the header are ignored when it is compared.
    Json applied = apply("f.txt", false, {1}, {second["header"].get<std::string>() + " \r"});
    ASSERT_TRUE(applied["ok"].get<bool>()) << applied.dump();
    // One line added and one removed means the first hunk stayed out of the index.
    EXPECT_EQ(git.output(repo, "git diff --cached --numstat"), "1\t1\tf.txt");
    EXPECT_EQ(git.output(repo, "git diff --cached -U0 | grep '^[-+][0-9a-z]'"), "-19\n+nineteen");

    // Unstaging it again leaves the working file as it is.
    Json staged = hunks("f.txt", true);
    // The staged side is a different diff with its own numbering: the hunk that was at position 1
    // is now at 0.
    ASSERT_EQ(staged["hunks"].size(), 1u);
    ASSERT_EQ(apply("f.txt", true, {0}, {staged["hunks"][0]["header"]})["ok"], true);
    EXPECT_EQ(git.output(repo, "git diff --cached --name-only"), "");
    // Both edits must still be in the working file, so two lines match.
    EXPECT_EQ(git.output(repo, "grep -c -e two -e nineteen f.txt"), "2");
}

TEST_F(Hunks, AStaleOrMissingHeaderChangesNothing) {
    Json shown = hunks("f.txt", false);
    std::string first = shown["hunks"][0]["header"];
    std::string second = shown["hunks"][1]["header"];
    // A new first line moves everything down by one. The second hunk is still at position 1, but
    // its header now reads +17,5 instead of +16,5.
    git.script("repo", "sed -i '1i zero' f.txt");
    struct Case {
        Json picks, headers;
    } cases[] = {
        {{1}, {second}},              // the file gained a line above it
        {{0, 1, 0}, {first, second}}, // three picks, two headers
        {{5}, {first}},               // out of range
    };
    for (const Case& c : cases)
        EXPECT_EQ(apply("f.txt", false, c.picks, c.headers)["error"],
                  "the file changed since it was shown - refresh")
            << c.picks.dump();
    // The second case names hunks that exist, so this also shows that a refused request stages
    // nothing in part.
    EXPECT_EQ(git.output(repo, "git diff --cached --name-only"), "");
    EXPECT_EQ(apply("f.txt", false, Json::array(), Json::array())["result"], nullptr);
}

TEST_F(Hunks, NotesInPlaceOfHunks) {
    // Staging new.txt leaves nothing to show between index and disk, and gives the staged side a
    // whole new file.
    git.script("repo", "git add new.txt");
    // b.bin holds a NUL byte, which makes git call it binary, and mode.sh had just its executable
    // bit changed. A null note means there are hunks to show.
    struct Case {
        std::string file;
        bool staged;
        Json note;
    } cases[] = {
        {"new.txt", false, "nothing here"},
        {"b.bin", false, "binary file - stage or unstage it as a whole"},
        {"mode.sh", false, "no line changes (mode or rename only)"},
        {"new.txt", true, nullptr},
    };
    for (const Case& c : cases) {
        Json shown = hunks(c.file, c.staged);
        EXPECT_EQ(shown["note"], c.note) << c.file;
        // Note and hunks exclude each other: a file has one or the other.
        EXPECT_EQ(shown["hunks"].empty(), !c.note.is_null()) << c.file;
    }
    Json added = hunks("new.txt", true);
    // A new file has no old lines, hence -0,0 and a null old_no throughout.
    EXPECT_EQ(added["hunks"][0]["header"], "@@ -0,0 +1,2 @@");
    EXPECT_EQ(added["hunks"][0]["lines"][1].dump(), R"({"kind":"add","old_no":null,"new_no":2,"text":"b"})");
}

// Leading signs are skipped and the digits are read up to the comma. With no digits, or a number
// too large for 32 bits, the answer is 1, so 99999999999 gives 1 and not a wrapped value.
TEST(HunkParts, RangeStartsAndSplitBytes) {
    struct Case {
        const char* word;
        uint32_t start;
    } cases[] = {{"-12,3", 12}, {"+7", 7}, {"--+5,1", 5}, {"", 1}, {"-x,2", 1}, {"-99999999999", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(hunk_range_start(c.word), c.start) << c.word;

    // The text ends without a newline and has a context line that is a single space. Both must
    // come through unchanged, as the pieces are meant to be joined into a patch again.
    std::string diff =
        "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n@@ -5 +5 @@\n \n\\ No newline";
    SplitDiff split = diff_hunks_split(diff);
    // Everything before the first "@@" line is the file header.
    EXPECT_EQ(split.header, "diff --git a/f b/f\n--- a/f\n+++ b/f\n");
    ASSERT_EQ(split.hunks.size(), 2u);
    EXPECT_EQ(split.hunks[1], "@@ -5 +5 @@\n \n\\ No newline");
}

} // namespace
