// code_grep through the real program: git grep inside a work tree and over a plain folder.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Sends text searches to a live driver and compares the hits with what small scripted folders
// should give. query() builds the arguments, by default a literal, case-sensitive search that also
// matches inside words, and hits() flattens the answer into strings so that a whole result, order
// included, is compared at once. Each test writes its files through the GitSandbox, starts a
// driver with the sandbox's environment and then searches. Between them the tests cover git's
// matching rules, odd file names, the limits on hits and line length, plain folders and failing
// input.
Json query(const fs::path& root, const std::string& text, bool regex = false, bool match_case = true,
           bool word = false) {
    return {{"root", root.string()}, {"text", text}, {"regex", regex}, {"case", match_case}, {"word", word}};
}

// "path:line:text" of every hit.
std::vector<std::string> hits(const Json& result) {
    std::vector<std::string> out;
    for (const Json& hit : result["hits"])
        out.push_back(hit["path"].get<std::string>() + ":" + std::to_string(hit["line"].get<int>()) + ":" +
                      hit["text"].get<std::string>());
    return out;
}

class CodeGrep : public ::testing::Test {
protected:
    GitSandbox git;
};

TEST_F(CodeGrep, MatchesAsGitDoesInsideAWorkTree) {
    fs::path repo = git.script("repo", R"(
git init -q
printf 'run with --help\nno help here\n' > 'a file.txt'
printf 'a.b\naxb\nCRLF line\r\n' > dots.txt
mkdir -p vendor sub && printf 'in --help vendor\n' > vendor/v.txt && printf 'Word words\n' > sub/w.txt
printf 'ignored.txt\n' > .gitignore && printf -- '--help\n' > ignored.txt
git add . && git commit -qm one
printf -- 'untracked --help\n' > new.txt
)");
    DriverProcess driver(git.env());
    // The text starts with dashes yet must reach git as a pattern, not an option. The untracked
    // new.txt is searched, while ignored.txt holds the same text and stays out.
    EXPECT_EQ(hits(driver.ok("code_grep", query(repo, "--help"))),
              (std::vector<std::string>{"a file.txt:1:run with --help", "new.txt:1:untracked --help",
                                        "vendor/v.txt:1:in --help vendor"}));
    // As literal text the dot matches itself, so "axb" is a hit only in the regex search that
    // follows.
    EXPECT_EQ(hits(driver.ok("code_grep", query(repo, "a.b"))), (std::vector<std::string>{"dots.txt:1:a.b"}));
    EXPECT_EQ(hits(driver.ok("code_grep", query(repo, "a.b", true))),
              (std::vector<std::string>{"dots.txt:1:a.b", "dots.txt:2:axb"}));
    // The file's line ends in CR LF; the CR must not show up in the hit's text.
    EXPECT_EQ(hits(driver.ok("code_grep", query(repo, "crlf", false, false))),
              (std::vector<std::string>{"dots.txt:3:CRLF line"}));
    EXPECT_EQ(hits(driver.ok("code_grep", query(repo, "word", false, false, true))),
              (std::vector<std::string>{"sub/w.txt:1:Word words"}));
    // With case and whole words both asked for, "Word" fails on its capital and "words" on its
    // extra letter.
    EXPECT_TRUE(hits(driver.ok("code_grep", query(repo, "word", false, true, true))).empty());
    // The root as git's working folder: a subfolder searches below itself, paths relative to it.
    EXPECT_EQ(hits(driver.ok("code_grep", query(repo / "sub", "Word"))),
              (std::vector<std::string>{"w.txt:1:Word words"}));
    Json nothing = driver.ok("code_grep", query(repo, "no such text anywhere"));
    EXPECT_EQ(nothing.dump(), R"({"hits":[],"more":false})");
    // An unclosed group is a bad pattern, and git's own message comes back as the error from its
    // first character.
    EXPECT_EQ(driver.error("code_grep", query(repo, "(", true)).find("fatal: "), 0u);
}

// git prints path NUL line NUL text LF: a line feed inside a file name is part of the path.
TEST_F(CodeGrep, AFileNameMayHoldALineFeed) {
    fs::path repo = git.script("repo", R"(
git init -q
printf 'nl2\n' > 'new
line.txt'
printf 'x\nnl2 too\n' > after.txt
git add . && git commit -qm one
)");
    DriverProcess driver(git.env());
    // The match in after.txt is on its second line, so the number must come from git's field and
    // not from counting hits.
    EXPECT_EQ(hits(driver.ok("code_grep", query(repo, "nl2"))),
              (std::vector<std::string>{"after.txt:2:nl2 too", "new\nline.txt:1:nl2"}));
}

TEST_F(CodeGrep, CapsHitsPerFileInAllAndPerLine) {
    fs::path repo = git.script("repo", R"(
git init -q
i=0; while [ $i -lt 11 ]; do j=0; while [ $j -lt 91 ]; do echo "hit $i $j"; j=$((j+1)); done > f$i.txt; i=$((i+1)); done
j=0; while [ $j -lt 150 ]; do echo "many $j"; j=$((j+1)); done > many.txt
printf 'long %0401d\n' 0 > long.txt
)");
    DriverProcess driver(git.env());
    Json capped = driver.ok("code_grep", query(repo, "hit"));
    // Eleven files with 91 hits each make 1001, one over the total limit, while 91 stays below the
    // limit of 100 per file, so the total alone does the cutting.
    EXPECT_EQ(capped["hits"].size(), 1000u);
    EXPECT_EQ(capped["more"], true);
    Json many = driver.ok("code_grep", query(repo, "many"));
    EXPECT_EQ(many["hits"].size(), 100u);
    // Cutting 150 hits in one file to 100 does not set "more"; reaching the total limit above did.
    EXPECT_EQ(many["more"], false);
    std::string line = driver.ok("code_grep", query(repo, "long"))["hits"][0]["text"];
    // The line is "long " and 401 zeros, 406 characters. The first 400 are kept, which is 5 + 395,
    // and an ellipsis marks the cut.
    EXPECT_EQ(line, "long " + std::string(395, '0') + "\u2026");
}

TEST_F(CodeGrep, PlainFolderLeavesOutBuildAndDependencyFolders) {
    fs::path plain = git.root() / "plain";
    // The folder names count at any depth, as src/node_modules shows, but build.txt is a file
    // whose name merely starts like one and must be found.
    for (const char* path : {"build/x.txt", "src/node_modules/y.txt", "build.txt", "src/z.txt"})
        write_text(plain / path, "needle\n");
    DriverProcess driver(git.env());
    EXPECT_EQ(hits(driver.ok("code_grep", query(plain, "needle"))),
              (std::vector<std::string>{"build.txt:1:needle", "src/z.txt:1:needle"}));
}

TEST_F(CodeGrep, BlankTextStartsNothingAndAMissingRootIsGone) {
    DriverProcess driver(git.env());
    std::string missing = (git.root() / "nowhere").string();
    // No walk and no git for blanks, so even a missing root answers no hits.
    EXPECT_EQ(driver.ok("code_grep", query(missing, "  \t ")).dump(), R"({"hits":[],"more":false})");
    EXPECT_EQ(driver.error("code_grep", query(missing, "x")), "the folder is gone");
    // The missing argument is reported although the root is missing too, so arguments are read
    // before the folder is looked at.
    EXPECT_NE(driver.error("code_grep", {{"root", missing}, {"text", "x"}}).find("`regex`"),
              std::string::npos);
}

} // namespace
