// work_stage and work_commit through the real program, against a bare local origin.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

bool has_line_ending(const std::vector<std::string>& lines, const std::string& tail) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.ends_with(tail); });
}

class Commit : public ::testing::Test {
protected:
    GitSandbox git;
    fs::path origin = git.script("origin.git", "git init -q --bare");
    DriverProcess driver{git.env()};
};

TEST_F(Commit, StagesLiteralPathsAndUnstagesWithAndWithoutACommit) {
    fs::path repo = git.script("repo", "git init -q && touch -- '-x' '*' a.txt");
    auto stage = [&](std::vector<std::string> paths, bool staged) {
        return driver.ok("work_stage", {{"repo", repo.string()}, {"paths", paths}, {"staged", staged}});
    };
    EXPECT_EQ(stage({"*", "-x"}, true), nullptr);
    EXPECT_EQ(git.output(repo, "git diff --cached --name-only"), "*\n-x");
    EXPECT_EQ(stage({"*"}, false), nullptr); // no commit yet: "rm --cached"
    EXPECT_EQ(git.output(repo, "git diff --cached --name-only"), "-x");
    EXPECT_TRUE(fs::exists(repo / "*"));

    git.script("repo", "git commit -qm first && echo change > -x");
    EXPECT_EQ(stage({"-x"}, true), nullptr);
    EXPECT_EQ(stage({"-x"}, false), nullptr); // "restore --staged"
    EXPECT_EQ(git.output(repo, "git diff --cached --name-only"), "");
    EXPECT_EQ(git.output(repo, "git diff --name-only"), "-x");
    EXPECT_EQ(stage({}, true), nullptr);
    EXPECT_EQ(
        driver.error("work_stage", {{"repo", repo.string()}, {"paths", {"nope.txt"}}, {"staged", true}}),
        "fatal: pathspec 'nope.txt' did not match any files");
}

TEST_F(Commit, CommitsAndPushesToTheOrigin) {
    fs::path repo = git.script("repo", R"(
git init -q && git remote add origin ../origin.git
echo one > f && git add f && git commit -qm one
echo two > f
)");
    ASSERT_EQ(driver.ok("work_stage", {{"repo", repo.string()}, {"paths", {"f"}}, {"staged", true}}),
              nullptr);
    Json answer = driver.ok("work_commit",
                            {{"repo", repo.string()}, {"message", "\n  Fix the parser\n\n"}, {"push", true}});
    std::string short_hash = git.output(repo, "git log -1 --format=%h");
    EXPECT_EQ(answer, "Committed and pushed " + short_hash + " Fix the parser");
    EXPECT_EQ(git.output(origin, "git log -1 --format=%s%n%b main"), "Fix the parser");
    auto lines = git.log_lines();
    EXPECT_TRUE(has_line_ending(lines, "INFO  git   commit " + repo.string() + " ok: " + short_hash));
    EXPECT_TRUE(has_line_ending(lines, "INFO  git   push " + repo.string() + " ok"));
    EXPECT_EQ(git.output(repo, "git rev-parse --abbrev-ref main@{upstream}"), "origin/main");
}

TEST_F(Commit, RefusalsAndAFailedPushAfterTheCommit) {
    fs::path repo = git.script("repo", R"(
git init -q && git remote add origin ../origin.git
echo one > f && git add f && git commit -qm one
)");
    auto commit = [&](const std::string& message, bool push) {
        return driver.error("work_commit", {{"repo", repo.string()}, {"message", message}, {"push", push}});
    };
    EXPECT_EQ(commit(" \n\t\n", false), "write a commit message first");
    EXPECT_TRUE(has_line_ending(git.log_lines(), "WARN  git   commit " + repo.string() +
                                                     " failed: write a commit message first"));
    EXPECT_EQ(commit("Nothing", false), "nothing is staged - tick the files or hunks to commit");

    git.script("repo", "git checkout -q --detach && echo two > f && git add f");
    std::string answer = commit("On a detached head", true);
    EXPECT_EQ(answer, "Committed " + git.output(repo, "git log -1 --format=%h") +
                          ", but the push failed: HEAD is detached - check out a branch before pushing");
    EXPECT_EQ(git.output(repo, "git log -1 --format=%s"), "On a detached head");
    EXPECT_TRUE(has_line_ending(git.log_lines(),
                                "WARN  git   push " + repo.string() +
                                    " failed: HEAD is detached - check out a branch before pushing"));
}

TEST_F(Commit, ConcludesAMergeWithNothingNewStaged) {
    fs::path repo = git.script("repo", R"(
git init -q && echo base > f && git add f && git commit -qm base
git checkout -qb topic && echo topic > g && git add g && git commit -qm topic
git checkout -q main && echo main > h && git add h && git commit -qm main
git merge --no-commit --no-ff topic
git rm -qf g
)");
    ASSERT_EQ(git.output(repo, "git diff --cached --quiet && echo same"), "same");
    Json answer =
        driver.ok("work_commit", {{"repo", repo.string()}, {"message", "Merge topic"}, {"push", false}});
    EXPECT_EQ(answer, "Committed " + git.output(repo, "git log -1 --format=%h") + " Merge topic");
    EXPECT_EQ(git.output(repo, "git rev-list --parents -n1 HEAD | wc -w"), "3");
}

// A hook's process that outlives the hook holds git's output pipe: the commit is done when git is.
TEST_F(Commit, AProcessTheHookLeftBehindDoesNotHoldTheAnswer) {
    fs::path repo = git.script("repo", R"(
git init -q && echo one > f && git add f && git commit -qm one && echo two > f && git add f
printf '#!/bin/sh\n( sleep 45 ) &\necho $! > sleeper\n' > .git/hooks/post-commit
chmod +x .git/hooks/post-commit
)");
    Json answer = driver.ok("work_commit", {{"repo", repo.string()}, {"message", "Two"}, {"push", false}});
    EXPECT_EQ(answer, "Committed " + git.output(repo, "git log -1 --format=%h") + " Two");
    pid_t sleeper = std::stoi(git.output(repo, "cat sleeper"));
    EXPECT_EQ(::kill(sleeper, 0), 0) << "answered while the sleeper still runs";
    ::kill(sleeper, SIGKILL);
}

// A hook that floods git's error output before it refuses: the answer keeps the start and its last
// words, with a note of what was left out between.
TEST_F(Commit, AHooksFloodOfOutputIsCutWithItsEndKept) {
    fs::path repo = git.script("repo", R"(
git init -q && echo one > f && git add f && git commit -qm one && echo two > f && git add f
printf '#!/bin/sh\nyes | head -c 50000000 >&2\necho refused by the hook >&2\nexit 1\n' > .git/hooks/pre-commit
chmod +x .git/hooks/pre-commit
)");
    std::string error =
        driver.error("work_commit", {{"repo", repo.string()}, {"message", "Two"}, {"push", false}});
    EXPECT_LT(error.size(), 128u << 10);
    EXPECT_TRUE(error.starts_with("y\ny\n")) << error.substr(0, 100);
    EXPECT_TRUE(error.ends_with("y\nrefused by the hook"))
        << error.substr(error.size() - std::min<size_t>(error.size(), 100));
    EXPECT_NE(error.find(" bytes of output left out …]"), std::string::npos);
}

} // namespace
