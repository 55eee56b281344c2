// Workbench reads on hostile repositories: programs the repository configures never run, special
// files are not opened as contents, names that are not UTF-8 survive the trip to the page and back.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;

namespace {

class WorkbenchReads : public ::testing::Test {
protected:
    GitSandbox git;
};

TEST_F(WorkbenchReads, RunNeitherTheFsmonitorNorATextconvDriver) {
    fs::path markers = git / "markers";
    fs::create_directories(markers);
    fs::path repo = git.script("repo", R"(
git init -q
printf 'one\n' > a.txt
printf '*.txt diff=mark\n' > .gitattributes
git add . && git commit -qm base
printf 'two\n' > a.txt
git config core.fsmonitor "touch )" + (markers / "fsmonitor").string() +
                                           R"("
git config diff.mark.textconv "touch )" + (markers / "textconv").string() +
                                           R"(; cat"
)");
    DriverProcess driver(git.env());
    Json status = driver.ok("work_status", {{"repo", repo.string()}});
    ASSERT_EQ(status["files"].size(), 1u);
    Json diff = driver.ok(
        "work_diff", {{"repo", repo.string()}, {"file", "a.txt"}, {"staged", false}, {"ignoreWs", false}});
    EXPECT_EQ(diff["rows"].size(), 1u);
    EXPECT_FALSE(fs::exists(markers / "fsmonitor"));
    EXPECT_FALSE(fs::exists(markers / "textconv"));
    // The same repository does run both for plain git commands: the fixture would show a fault.
    ASSERT_EQ(
        run_shell("cd '" + repo.string() + "' && git status >/dev/null 2>&1 && git diff >/dev/null 2>&1"), 0);
    EXPECT_TRUE(fs::exists(markers / "fsmonitor"));
    EXPECT_TRUE(fs::exists(markers / "textconv"));
}

TEST_F(WorkbenchReads, AFifoIsNotReadAsAnUntrackedFile) {
    fs::path repo = git.script("repo", "git init -q\nmkfifo pipe.txt\n");
    DriverProcess driver(git.env());
    EXPECT_EQ(
        driver.error("work_diff",
                     {{"repo", repo.string()}, {"file", "pipe.txt"}, {"staged", false}, {"ignoreWs", false}}),
        "read pipe.txt: not a regular file");
}

TEST_F(WorkbenchReads, NamesThatAreNotUtf8StayApartAndReachGitAsTheyAre) {
    fs::path repo = git.script("repo", R"sh(
git init -q
printf 'ff\n' > "$(printf '\377.txt')"
printf 'fe\n' > "$(printf '\376.txt')"
)sh");
    DriverProcess driver(git.env());
    Json files = driver.ok("work_status", {{"repo", repo.string()}})["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0]["path"], files[1]["path"]);
    std::set<std::string> contents;
    for (const Json& file : files) {
        Json diff = driver.ok(
            "work_diff",
            {{"repo", repo.string()}, {"file", file["path"]}, {"staged", false}, {"ignoreWs", false}});
        ASSERT_EQ(diff["rows"].size(), 1u) << diff.dump();
        contents.insert(diff["rows"][0]["right"]["text"].get<std::string>());
        EXPECT_EQ(diff["new_path"], file["path"]);
    }
    EXPECT_EQ(contents, (std::set<std::string>{"ff", "fe"}));
}

TEST_F(WorkbenchReads, ANulInARepositoryOrFileIsRefused) {
    fs::path repo = git.script("repo", "git init -q\n");
    DriverProcess driver(git.env());
    EXPECT_EQ(driver.error("work_status", {{"repo", repo.string() + std::string("\0/x", 3)}}),
              "invalid args `repo` for command `work_status`: invalid value: a text holding a NUL character, "
              "expected a text without one");
    EXPECT_NE(driver
                  .error("work_diff", {{"repo", repo.string()},
                                       {"file", std::string("a\0b", 3)},
                                       {"staged", true},
                                       {"ignoreWs", false}})
                  .find("NUL character"),
              std::string::npos);
}

} // namespace
