// code_in_repo, code_changes and code_annotate through the real program, and their parsing rules.
#include "browser/code_marks.hpp"
#include "browser/code_status.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// "from-to kind" of every change.
std::vector<std::string> changes(const Json& result) {
    std::vector<std::string> out;
    for (const Json& change : result["changes"])
        out.push_back(std::to_string(change["from"].get<int>()) + "-" +
                      std::to_string(change["to"].get<int>()) + " " + change["kind"].get<std::string>());
    return out;
}

class CodeMarks : public ::testing::Test {
protected:
    GitSandbox git;
    // Builds the arguments that code_in_repo, code_changes and code_annotate share; path is
    // relative to root, which need not be the top of the repository.
    Json at(const fs::path& root, const std::string& path) {
        return {{"root", root.string()}, {"path", path}};
    }
};

// Calls the parser directly, with no driver or repository. A side without a comma means one line,
// as in git's hunk headers.
TEST(CodeHunkRange, ReadsStartAndCount) {
    struct Case {
        std::string_view side;
        uint32_t start, count;
    };
    // A part that is not a number becomes 0, so "x,2" gives (0, 2) and "9,y" gives (9, 0). The
    // count is 1 only where there is no comma, which is why the empty side gives (0, 1). A leading
    // plus is accepted.
    for (const Case& c : std::vector<Case>{{"3", 3, 1},
                                           {"5,2", 5, 2},
                                           {"4,0", 4, 0},
                                           {"+7,1", 7, 1},
                                           {"x,2", 0, 2},
                                           {"9,y", 9, 0},
                                           {"", 0, 1}})
        EXPECT_EQ(code_hunk_range(c.side), std::make_pair(c.start, c.count)) << c.side;
}

// SHA-1 ids have 40 digits and SHA-256 ids 64. Upper-case digits pass; one digit too few or a
// letter beyond f does not.
TEST(BlameCommitId, FortyOrSixtyFourHexDigits) {
    EXPECT_TRUE(is_blame_commit_id(std::string(40, 'a')));
    EXPECT_TRUE(is_blame_commit_id(std::string(64, 'F')));
    EXPECT_FALSE(is_blame_commit_id(std::string(39, 'a')));
    EXPECT_FALSE(is_blame_commit_id(std::string(40, 'g')));
}

TEST(StatusStates, LettersAndRenameSources) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL bytes, at the first of which a plain C string would end. A path
    // starting with a digit from 0 to 7 must not follow \0 in the same literal, because the digit
    // would join the escape.
    std::string output = "UU both.txt\0AA added.txt\0?? new/\0M  mod.txt\0R  to.txt\0from.txt\0"
                         " D gone.txt\0 R two.txt\0src/AB.txt\0D  staged-rm.txt\0 T type.txt\0MM x\0"s;
    auto states = code_status_states(output, "");
    // Copied into a std::map so that the comparison does not depend on the order in which the
    // states are held.
    std::map<std::string, char> sorted(states.begin(), states.end());
    // Twelve NUL-ended pieces give ten entries, because from.txt and src/AB.txt are rename sources
    // and belong to the records before them. Read as a record, from.txt would add a false "m.txt".
    // UU and AA both count as conflicts, a type change counts as M, and the slash after an
    // untracked folder is dropped.
    EXPECT_EQ(sorted, (std::map<std::string, char>{{"both.txt", 'C'},
                                                   {"added.txt", 'C'},
                                                   {"new", 'A'},
                                                   {"mod.txt", 'M'},
                                                   {"to.txt", 'R'},
                                                   {"gone.txt", 'D'},
                                                   {"two.txt", 'R'},
                                                   {"staged-rm.txt", 'D'},
                                                   {"type.txt", 'M'},
                                                   {"x", 'M'}}));
    // The prefix selects and shortens: src/a.c becomes a.c, and top.c, which lies outside it, is
    // dropped.
    auto below = code_status_states("?? src/a.c\0?? top.c\0"s, "src/");
    EXPECT_EQ(below.size(), 1u);
    EXPECT_EQ(below.at("a.c"), 'A');
}

TEST_F(CodeMarks, ChangesFromZeroContextHunks) {
    fs::path repo = git.script("repo", R"(
git init -q && mkdir src
printf '1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n' > src/main.c && printf 'a\nb\n' > '[id].tsx' && printf 'x\n' > '[i].tsx'
git add . && git commit -qm one
printf '1\n2\nthree\n4\n6\n7\n8\n9\n10\n11\n12\n' > src/main.c
printf 'a\nB\n' > '[id].tsx'
printf 'u\n' > untracked.c
)");
    DriverProcess driver(git.env());
    // Pins the hunks git prints for this edit, so a failure below points to how they are read and
    // not to the diff itself.
    EXPECT_EQ(git.output(repo, "git diff -U0 HEAD -- src/main.c | grep '^@@'"),
              "@@ -3 +3 @@\n@@ -5 +4,0 @@\n@@ -10,0 +10,2 @@");
    Json main_c = driver.ok("code_changes", at(repo, "src/main.c"));
    // Old and new counts choose the kind: "-3 +3" has lines on both sides and is M, "-5 +4,0" has
    // none on the new side and is D, "-10,0 +10,2" has none on the old side and is A. An addition
    // runs from 10 to 10 + 2 - 1 = 11; a deletion is marked on the line before the gap, here 4.
    EXPECT_EQ(changes(main_c), (std::vector<std::string>{"3-3 M", "4-4 D", "10-11 A"}));
    EXPECT_EQ(main_c["tracked"], true);
    // A name holding pattern characters is that one file, not "[i].tsx" too.
    EXPECT_EQ(changes(driver.ok("code_changes", at(repo, "[id].tsx"))), (std::vector<std::string>{"2-2 M"}));
    // An untracked file has nothing to compare with, so it reports no changes; tracked tells it
    // apart from an unchanged file.
    EXPECT_EQ(driver.ok("code_changes", at(repo, "untracked.c")).dump(), R"({"changes":[],"tracked":false})");
    // A path that leaves the root gets the same quiet answer, not an error.
    EXPECT_EQ(driver.ok("code_changes", at(repo, "../x")).dump(), R"({"changes":[],"tracked":false})");
    // With a subfolder as root, the answer gives the repository's top folder and the path from
    // there.
    EXPECT_EQ(driver.ok("code_in_repo", at(repo / "src", "main.c")).dump(),
              Json({{"repo", repo.string()}, {"path", "src/main.c"}}).dump());
    EXPECT_EQ(driver.ok("code_in_repo", at(repo, "src/main.c"))["path"], "src/main.c");
    EXPECT_EQ(driver.ok("code_in_repo", at(repo, "missing.c")), nullptr);
}

TEST_F(CodeMarks, DeletionsAtTheTopAndARepositoryWithoutCommits) {
    fs::path repo = git.script("repo", R"(
git init -q && printf '1\n2\n3\n' > top.txt && git add . && git commit -qm one && printf '3\n' > top.txt
)");
    fs::path empty = git.script("empty", "git init -q && echo a > a.txt && git add a.txt");
    DriverProcess driver(git.env());
    EXPECT_EQ(changes(driver.ok("code_changes", at(repo, "top.txt"))), (std::vector<std::string>{"1-1 D"}));
    // There is no HEAD to compare with yet, but the file is in the index and so counts as tracked.
    EXPECT_EQ(driver.ok("code_changes", at(empty, "a.txt")).dump(), R"({"changes":[],"tracked":true})");
}

TEST_F(CodeMarks, BlameRangesKeepEachCommitsDetails) {
    fs::path repo = git.script("repo", R"(
git init -q
printf 'a\nb\nc\n' > f.txt && git add . && GIT_AUTHOR_DATE='1700000000 +0000' git commit -qm 'first one'
printf 'a\nB\nc\nd\n' > f.txt && git -c user.name='Other Person' commit -qam second
printf 'a\nB\nc\nd\nnew\n' > f.txt
)");
    DriverProcess driver(git.env());
    Json ranges = driver.ok("code_annotate", at(repo, "f.txt"));
    // The indexes up to 4 below need all five ranges, so a shorter answer ends the test here and
    // prints itself.
    ASSERT_EQ(ranges.size(), 5u) << ranges.dump();
    // HEAD is the second commit, so HEAD~1 is the first; the answer carries the first eight digits
    // of its id.
    std::string first = git.output(repo, "git rev-parse HEAD~1").substr(0, 8);
    // The date of 1700000000 seconds comes back in milliseconds, times 1000. Comparing the dumped
    // text also fixes the order of the keys.
    EXPECT_EQ(ranges[0].dump(), Json({{"from", 1},
                                      {"to", 1},
                                      {"short", first},
                                      {"author", "Test User"},
                                      {"time_ms", 1700000000000LL},
                                      {"summary", "first one"},
                                      {"uncommitted", false}})
                                    .dump());
    EXPECT_EQ(ranges[1]["from"], 2);
    EXPECT_EQ(ranges[1]["to"], 2);
    EXPECT_EQ(ranges[1]["author"], "Other Person");
    EXPECT_EQ(ranges[2]["from"], 3);
    EXPECT_EQ(ranges[2]["to"], 3);
    EXPECT_EQ(ranges[2]["short"], first);
    EXPECT_EQ(ranges[2]["summary"], "first one") << "printed by git only once";
    EXPECT_EQ(ranges[3]["from"], 4);
    EXPECT_EQ(ranges[3]["author"], "Other Person");
    EXPECT_EQ(ranges[4]["from"], 5);
    EXPECT_EQ(ranges[4]["uncommitted"], true);
}

TEST_F(CodeMarks, UncommittedLinesAndFilesOutsideGit) {
    fs::path repo = git.script("repo", R"(
git init -q && printf 'a\n' > f.txt && git add . && git commit -qm one && printf 'a\nnew\n' > f.txt
)");
    write_text(git.root() / "plain" / "p.txt", "p\n");
    DriverProcess driver(git.env());
    Json ranges = driver.ok("code_annotate", at(repo, "f.txt"));
    ASSERT_EQ(ranges.size(), 2u);
    // git blames lines that are not committed on an id of zeros, and its first eight digits are
    // what appears here.
    EXPECT_EQ(ranges[1]["short"], "00000000");
    EXPECT_EQ(ranges[1]["uncommitted"], true);
    EXPECT_EQ(ranges[1]["from"], 2);
    // Outside a repository code_annotate fails with a message, while code_in_repo answers null for
    // the same file.
    EXPECT_EQ(driver.error("code_annotate", at(git.root() / "plain", "p.txt")),
              "this file is not in a git repository");
    EXPECT_EQ(driver.ok("code_in_repo", at(git.root() / "plain", "p.txt")), nullptr);
}

TEST_F(CodeMarks, BlameInASha256Repository) {
    // Ids have 64 digits here, the zero id of uncommitted lines included, so a parser that expects
    // 40 would lose both ranges. The script needs a git that knows --object-format.
    fs::path repo = git.script("repo", R"(
git init -q --object-format=sha256 && printf 'a\n' > f.txt && git add . && git commit -qm one && echo b >> f.txt
)");
    DriverProcess driver(git.env());
    Json ranges = driver.ok("code_annotate", at(repo, "f.txt"));
    ASSERT_EQ(ranges.size(), 2u) << ranges.dump();
    EXPECT_EQ(ranges[0]["short"], git.output(repo, "git rev-parse HEAD").substr(0, 8));
    EXPECT_EQ(ranges[0]["uncommitted"], false);
    EXPECT_EQ(ranges[1]["short"], "00000000");
    EXPECT_EQ(ranges[1]["uncommitted"], true);
}

} // namespace
