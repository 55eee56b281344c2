// work_status through the real program, on repositories scripted here.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Scripts repositories in various states and compares what work_status reports: branch, distance
// from upstream, operation under way and the changed files. Each test prepares a repository and
// asks a program started with the sandbox's environment. Expected file entries are built with
// their keys in the order of the answer, which matters where two answers are compared as text. A
// conflicted file is marked by its flag, with both status letters empty.
Json file_entry(const std::string& path, Json old_path, const std::string& staged,
                const std::string& unstaged, bool conflict) {
    return Json{{"path", path},
                {"old_path", old_path},
                {"staged", staged},
                {"unstaged", unstaged},
                {"conflict", conflict}};
}

// Holds the sandbox and no program, because the tests start their own and the last one needs two
// with different environments.
class WorkStatus : public ::testing::Test {
protected:
    GitSandbox git;
};

TEST_F(WorkStatus, ListsRenameChangeUntrackedAndConflictEachOnceDuringAMerge) {
    // Both branches rewrite c.txt, so the merge stops with a conflict, and "|| true" lets the
    // script end well despite git's failure. The later steps add a staged rename, an unstaged
    // change and an untracked file while the merge is still open.
    fs::path repo = git.script("repo", R"(
git init -q
printf 'one\n' > c.txt; printf 'r\n' > old.txt; printf 'm\n' > m.txt
git add . && git commit -qm base
git checkout -qb other; printf 'theirs\n' > c.txt; git commit -qam theirs
git checkout -q main; printf 'ours\n' > c.txt; git commit -qam ours
git merge other || true
git mv old.txt 'new name.txt'
printf 'more\n' >> m.txt
mkdir -p 'sub/deeper' && printf 'u\n' > 'sub/deeper/u 1.txt'
)");
    DriverProcess driver(git.env());
    Json status = driver.ok("work_status", {{"repo", repo.string()}});
    // Without an upstream the distances are 0 and the name is null. Tracked changes come first,
    // then the conflict, then the untracked file, which is named in full and not as the folder
    // "sub/".
    Json expected = {
        {"repo", repo.string()},
        {"branch", "main"},
        {"detached", false},
        {"upstream", nullptr},
        {"ahead", 0},
        {"behind", 0},
        {"has_remote", false},
        {"operation", "merge"},
        {"files", Json::array({file_entry("m.txt", nullptr, "", "M", false),
                               file_entry("new name.txt", "old.txt", "R", "", false),
                               file_entry("c.txt", nullptr, "", "", true),
                               file_entry("sub/deeper/u 1.txt", nullptr, "", "?", false)})},
    };
    // Compared as text: key order is part of the answer.
    EXPECT_EQ(status.dump(), expected.dump());
}

TEST_F(WorkStatus, NeverOffersANestedRepositoryOrWorktreeAsAFileToAdd) {
    // vendor/lib is a repository of its own and inner is a second worktree of this one. Git tracks
    // neither here, yet adding them as files would be wrong, so new.txt is the one entry expected.
    fs::path repo = git.script("nest", R"(
git init -q
printf 'a\n' > a.txt && git add a.txt && git commit -qm base
git init -q vendor/lib && printf 'x\n' > vendor/lib/x.txt
git worktree add -q inner
printf 'new\n' > new.txt
)");
    DriverProcess driver(git.env());
    Json files = driver.ok("work_status", {{"repo", repo.string()}})["files"];
    EXPECT_EQ(files.dump(), Json::array({file_entry("new.txt", nullptr, "", "?", false)}).dump());
}

TEST_F(WorkStatus, UpstreamDistanceAndRemote) {
    // The upstream needs a commit before it is cloned, so that the clone has a main branch to
    // follow.
    git.script("up", "git init -q && echo a > f && git add f && git commit -qm one");
    // Two local commits and one made upstream after the clone give ahead 2 and behind 1. The fetch
    // is needed because the distance is measured to origin/main as last fetched.
    fs::path work = git.script("work", R"(
git clone -q ../up .
echo b >> f && git commit -qam two && echo c >> f && git commit -qam three
cd ../up && echo x > g && git add g && git commit -qm elsewhere
cd ../work && git fetch -q
echo staged > f && git add f && echo again >> f
)");
    DriverProcess driver(git.env());
    Json status = driver.ok("work_status", {{"repo", work.string()}});
    EXPECT_EQ(status["branch"], "main");
    EXPECT_EQ(status["upstream"], "origin/main");
    EXPECT_EQ(status["ahead"], 2);
    EXPECT_EQ(status["behind"], 1);
    EXPECT_EQ(status["has_remote"], true);
    EXPECT_EQ(status["operation"], nullptr);
    // f is staged and then edited again, which stays one entry with a letter on each side.
    EXPECT_EQ(status["files"], Json::array({file_entry("f", nullptr, "M", "M", false)}));
}

TEST_F(WorkStatus, NamesTheOperationUnderWay) {
    // topic and main change the same line of the same base, so joining them in any way conflicts
    // and leaves the operation open.
    const std::string two_sides = R"(
git init -q && printf 'base\n' > c.txt && git add c.txt && git commit -qm base
git checkout -qb topic && printf 'topic\n' > c.txt && git commit -qam topic
git checkout -q main && printf 'main\n' > c.txt && git commit -qam main
)";
    // A rebase works on a detached HEAD, while cherry-pick and revert stay on main. Rebase appears
    // twice because its two methods keep their state in different folders under .git. The revert
    // case undoes the "main" commit after "later" has rewritten its line, which conflicts.
    struct Case {
        std::string name, step, operation;
        bool detached;
    } cases[] = {
        {"rebase-merge", "git checkout -q topic && (git rebase main || true)", "rebase", true},
        {"rebase-apply", "git checkout -q topic && (git rebase --apply main || true)", "rebase", true},
        {"cherry", "git cherry-pick topic || true", "cherry-pick", false},
        {"revert",
         "printf 'later\\n' > c.txt && git commit -qam later && (git revert --no-edit HEAD~1 || true)",
         "revert", false},
    };
    DriverProcess driver(git.env());
    for (const auto& c : cases) {
        // Each case has a folder named after it, so one program can serve them all without the
        // repositories mixing.
        fs::path repo = git.script(c.name, two_sides + c.step + "\n");
        Json status = driver.ok("work_status", {{"repo", repo.string()}});
        EXPECT_EQ(status["operation"], c.operation) << c.name;
        EXPECT_EQ(status["detached"], c.detached) << c.name;
        EXPECT_EQ(status["branch"], c.detached ? "(detached)" : "main") << c.name;
        // The check comes before files[0] is read, and prints the whole answer when the count is
        // wrong.
        ASSERT_EQ(status["files"].size(), 1u) << c.name << status.dump();
        EXPECT_EQ(status["files"][0]["conflict"], true) << c.name;
    }
}

TEST_F(WorkStatus, ErrorsOutsideARepositoryAndWithoutGit) {
    fs::path plain = git / "plain";
    fs::create_directories(plain);
    fs::path empty_bin = git / "empty-bin";
    fs::create_directories(empty_bin);
    {
        // The block ends the first program before the second is started with its changed
        // environment.
        DriverProcess driver(git.env());
        EXPECT_EQ(driver.error("work_status", {{"repo", plain.string()}}),
                  "fatal: not a git repository (or any of the parent directories): .git");
        // git itself is present here. The folder it should start in is missing, and that is
        // reported under the same prefix.
        EXPECT_EQ(driver.error("work_status", {{"repo", (git / "missing").string()}}),
                  "git not found: No such file or directory (os error 2)");
    }
    std::vector<std::string> env = git.env();
    // This folder is empty, so no git can be found in it. The same plain folder then gives
    // "program not found" and no longer git's own complaint about the repository.
    env.push_back("PATH=" + empty_bin.string());
    DriverProcess driver(env);
    EXPECT_EQ(driver.error("work_status", {{"repo", plain.string()}}), "git not found: program not found");
}

} // namespace
