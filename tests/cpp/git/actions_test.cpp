// git_action through the real program: fetch, pull, push and reword against bare local remotes.
#include "git/oplog.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

bool has_line_ending(const std::vector<std::string>& lines, const std::string& tail) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.ends_with(tail); });
}

bool has_line_holding(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class Actions : public ::testing::Test {
protected:
    Json action(const fs::path& repo, const std::string& name, Json hash = nullptr, Json message = nullptr) {
        return driver.call("git_action",
                           {{"path", repo.string()}, {"action", name}, {"hash", hash}, {"message", message}});
    }

    GitSandbox git;
    fs::path origin = git.script("origin.git", "git init -q --bare");
    DriverProcess driver{git.env()};
};

TEST_F(Actions, FetchPullAndPushToANewUpstream) {
    fs::path repo = git.script("repo", R"(
git init -q && git remote add upstream ../origin.git && git remote add origin ../origin.git
echo one > f && git add f && git commit -qm one
)");
    Json pushed = action(repo, "push");
    ASSERT_TRUE(pushed["ok"].get<bool>()) << pushed.dump();
    EXPECT_EQ(git.output(repo, "git rev-parse --abbrev-ref main@{upstream}"), "origin/main");
    EXPECT_EQ(git.output(origin, "git log -1 --format=%s main"), "one");

    Json pulled = action(repo, "pull");
    EXPECT_EQ(pulled["result"], "Already up to date.\n");
    EXPECT_TRUE(
        has_line_ending(git.log_lines(), "INFO  git   pull " + repo.string() + " ok: Already up to date."));
    EXPECT_EQ(action(repo, "fetch")["result"], "fetched");

    git.script("other", "git clone -q ../origin.git . && echo two > f && git commit -qam two && git push -q");
    EXPECT_EQ(action(repo, "pull")["ok"], true);
    EXPECT_EQ(git.output(repo, "git log -1 --format=%s"), "two");

    Json unknown = action(repo, "Fetch");
    EXPECT_EQ(unknown["error"], "unknown git action Fetch");
    EXPECT_TRUE(has_line_ending(git.log_lines(),
                                "WARN  git   Fetch " + repo.string() + " failed: unknown git action Fetch"));
}

TEST_F(Actions, PushRefusalsAndAMaskedPasswordInTheLog) {
    fs::path lonely = git.script("lonely", R"(
git init -q && git remote add upstream ../origin.git && echo x > f && git add f && git commit -qm x
)");
    EXPECT_EQ(action(lonely, "push")["error"], "no remote to push to");

    fs::path hooked = git.script("hooked", R"(
git init -q && git remote add origin ../origin.git && echo x > f && git add f && git commit -qm x
printf '#!/bin/sh\necho "refused by https://bob:hunter2@example.invalid/repo.git" >&2\nexit 1\n' > .git/hooks/pre-push
chmod +x .git/hooks/pre-push
)");
    Json refused = action(hooked, "push");
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with("refused by https://bob:hunter2@"))
        << refused.dump();
    auto lines = git.log_lines();
    EXPECT_TRUE(has_line_ending(lines, "git   push " + hooked.string() +
                                           " failed: refused by https://bob:***@example.invalid/repo.git"));
    EXPECT_FALSE(has_line_holding(lines, "hunter2"));
}

TEST(MaskUrlCredentials, OnlyThePasswordOfAUrlIsHidden) {
    struct Case {
        const char* text;
        const char* masked;
    } cases[] = {
        {"https://bob:pw@host/x and ssh://u:p@h", "https://bob:***@host/x and ssh://u:***@h"},
        {"https://token@host/x", "https://token@host/x"},
        {"https://host:8443/x@y", "https://host:8443/x@y"},
        {"To ../origin.git", "To ../origin.git"},
        {"a://:@", "a://:***@"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask_url_credentials(c.text), c.masked) << c.text;
    EXPECT_EQ(first_line("one\r\ntwo"), "one");
    EXPECT_EQ(first_line(""), "");
}

class Reword : public Actions {
protected:
    fs::path repo = git.script("repo", R"(
git init -q && git remote add origin ../origin.git
echo 1 > f && git add f && GIT_AUTHOR_NAME=Ann GIT_AUTHOR_EMAIL=ann@example.invalid GIT_AUTHOR_DATE='1600000000 +0200' git commit -qm root
git push -q -u origin main
echo 2 > f && GIT_AUTHOR_NAME=Bo GIT_AUTHOR_DATE='1600000100 +0100' git commit -qam second
echo 3 > f && git commit -qam third -m 'third body'
echo dirty > f && echo staged > g && git add g
)");
};

TEST_F(Reword, RewritesAnUnpushedCommitKeepingTreesAuthorsAndTheIndex) {
    std::string tree = git.output(repo, "git rev-parse 'HEAD^{tree}'");
    std::string authors = git.output(repo, "git log -2 --format='%an %ae %ad' --date=raw");
    std::string index = git.output(repo, "git diff --cached; git diff");
    std::string target = git.output(repo, "git rev-parse --short HEAD~1");

    Json answer = action(repo, "reword", target, "  Second, reworded  \n");
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["result"], git.output(repo, "git rev-parse --short HEAD"));
    EXPECT_EQ(git.output(repo, "git log -3 --format=%s"), "third\nSecond, reworded\nroot");
    EXPECT_EQ(git.output(repo, "git log -1 --format=%b"), "third body");
    EXPECT_EQ(git.output(repo, "git rev-parse 'HEAD^{tree}'"), tree);
    EXPECT_EQ(git.output(repo, "git log -2 --format='%an %ae %ad' --date=raw"), authors);
    EXPECT_EQ(git.output(repo, "git diff --cached; git diff"), index);
    EXPECT_EQ(git.output(repo, "git reflog -1 --format=%gs"), "tallowbrook: reword commit message");
    EXPECT_EQ(git.output(repo, "git rev-parse HEAD~2"), git.output(repo, "git rev-parse origin/main"));
}

TEST_F(Reword, Refusals) {
    std::string pushed = git.output(repo, "git rev-parse HEAD~2");
    std::string head = git.output(repo, "git rev-parse HEAD");
    git.script("side", "git init -q && echo s > s && git add s && git commit -qm side");
    std::string foreign = git.output(git / "side", "git rev-parse HEAD");
    git.script("repo", "git fetch -q ../side main:side");
    struct Case {
        std::string hash, message, error;
    } cases[] = {
        {"", " \n", "the commit message is empty"},
        {pushed, "new",
         "this commit is already on a remote; rewording it would need a force-push, so it is not "
         "allowed here"},
        {"0123456789abcdef", "new", "that commit no longer exists - refresh"},
        {foreign, "new", "that commit is not on the current branch"},
        {"--output=/tmp/x", "new",
         "invalid revision \"--output=/tmp/x\": a revision may not begin with \"-\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(action(repo, "reword", c.hash, c.message)["error"], c.error) << c.hash;
    EXPECT_EQ(git.output(repo, "git rev-parse HEAD"), head);
}

TEST_F(Actions, RewordStopsAtAMergeAndRewritesARootCommit) {
    fs::path repo = git.script("merged", R"(
git init -q && echo 1 > f && git add f && git commit -qm root
git checkout -qb topic && echo t > t && git add t && git commit -qm topic
git checkout -q main && echo m > m && git add m && git commit -qm main
git merge -q --no-edit topic
)");
    std::string root = git.output(repo, "git rev-list --max-parents=0 HEAD");
    std::string merge_sentence = "there is a merge between this commit and HEAD; edit it with an interactive "
                                 "rebase instead";
    EXPECT_EQ(action(repo, "reword", root, "new root")["error"], merge_sentence);
    EXPECT_EQ(action(repo, "reword", "HEAD", "new merge")["error"], merge_sentence);

    fs::path line =
        git.script("line", "git init -q && echo 1 > f && git add f && git commit -qm root && echo 2 > f && "
                           "git commit -qam next && git checkout -q --detach");
    std::string first = git.output(line, "git rev-list --max-parents=0 HEAD");
    ASSERT_EQ(action(line, "reword", first, "Root, reworded")["ok"], true);
    EXPECT_EQ(git.output(line, "git log --format=%s"), "next\nRoot, reworded");
    EXPECT_EQ(git.output(line, "git rev-list --max-parents=0 HEAD | wc -l"), "1");
}

} // namespace
