// HEAD and the remote tips read from the repository's files agree with git's own answer, and every
// shape those files cannot tell whole is left to git.
#include "git/log.hpp"
#include "git/ref_tips.hpp"
#include "git_sandbox.hpp"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class RefTipsRead : public ::testing::Test {
protected:
    GitSandbox git;

    // A repository with a remote of its own, two commits pushed and one not; `more` shapes it further.
    fs::path clone(const std::string& name, const std::string& more) {
        // Afterwards origin/main is at "one", origin/feature/x at "two", origin/HEAD points to
        // origin/main, and "three" is local. The bare remote is named after the repository, so
        // clones in one test do not share it. `more` runs last, on top of this state.
        return git.script(
            name, "git init -q --bare ../" + name + ".git && git init -q && git remote add origin ../" +
                      name +
                      ".git\n"
                      "git commit -q --allow-empty -m one && git push -q -u origin main\n"
                      "git commit -q --allow-empty -m two && git push -q origin main:refs/heads/feature/x\n"
                      "git fetch -q origin && git remote set-head origin main\n"
                      "git commit -q --allow-empty -m three\n" +
                      more);
    }

    // rev-parse prints HEAD first, then one hash per remote ref. origin/HEAD and origin/main
    // repeat the same hash, so the set removes doubles and sorts, which is the form read_ref_tips
    // is compared in.
    RefTips by_git(const fs::path& folder) {
        std::istringstream lines(git.output(folder, "git rev-parse HEAD --remotes"));
        RefTips tips;
        std::getline(lines, tips.head);
        std::set<std::string> remote;
        for (std::string line; std::getline(lines, line);)
            remote.insert(line);
        tips.remote_tips.assign(remote.begin(), remote.end());
        return tips;
    }

    void expect_as_git(const fs::path& folder, const std::string& shape) {
        std::optional<RefTips> read = read_ref_tips(folder.string());
        // A failed ASSERT leaves just this helper, so the empty optional is not read and the
        // remaining shapes still run.
        ASSERT_TRUE(read) << shape;
        RefTips expected = by_git(folder);
        EXPECT_EQ(read->head, expected.head) << shape;
        EXPECT_EQ(read->remote_tips, expected.remote_tips) << shape;
    }
};

TEST_F(RefTipsRead, AgreesWithGitOnLooseAndPackedRefsAndLinkedWorkTrees) {
    struct Shape {
        const char* name;
        const char* script;
    };
    // After packing, a loose file overrides the packed line of the same ref: the push moves
    // origin/main to "three" while packed-refs still says "one". A .lock file is no ref of its
    // own. With no remote refs left, the list is empty but HEAD is still read.
    const Shape shapes[] = {
        {"loose refs, a symbolic origin/HEAD, a nested branch, a second remote",
         "git update-ref refs/remotes/other/main HEAD~2"},
        {"packed refs, one moved since and one deleted since",
         "git update-ref refs/remotes/other/gone HEAD && git pack-refs --all\n"
         "git push -q origin main && git update-ref -d refs/remotes/other/gone"},
        {"a ref being written beside its lock file",
         "cp .git/refs/remotes/origin/main .git/refs/remotes/origin/main.lock"},
        {"a detached HEAD", "git checkout -q --detach HEAD~1"},
        {"no remote-tracking branch left",
         "git remote set-head origin -d && git update-ref -d refs/remotes/origin/main\n"
         "git update-ref -d refs/remotes/origin/feature/x"},
    };
    int at = 0;
    for (const Shape& shape : shapes)
        expect_as_git(clone("repo" + std::to_string(at++), shape.script), shape.name);

    // In a linked work tree .git is a file. Its HEAD lies in a folder of its own, while the refs
    // are shared with the main repository.
    fs::path main = clone("main", "git worktree add -q --detach ../linked HEAD~1");
    // This commit moves the linked HEAD alone, so mixing up the two HEADs would show in one of the
    // checks below.
    git.output(git.root() / "linked", "git commit -q --allow-empty -m linked && git fetch -q origin");
    expect_as_git(git.root() / "linked", "a linked work tree");
    expect_as_git(main, "the work tree it was added from");
}

TEST_F(RefTipsRead, LeavesToGitWhatTheFilesDoNotTellWhole) {
    struct Shape {
        const char* name;
        const char* script;
        const char* folder;
    };
    const Shape shapes[] = {
        {"a shallow history", "git clone -q --depth 1 file://$PWD/../odd0.git shallow", "shallow"},
        {"a replaced commit", "git replace --graft HEAD HEAD~2", "."},
        {"grafts", "git rev-parse HEAD > .git/info/grafts", "."},
        {"a branch with no commit yet", "git checkout -q --orphan empty", "."},
        {"a folder inside the work tree", "mkdir -p sub", "sub"},
        {"a remote branch name outside plain letters",
         "git update-ref 'refs/remotes/origin/caf\xc3\xa9' HEAD", "."},
        {"a broken symbolic ref", "echo 'ref: refs/remotes/origin/nowhere' > .git/refs/remotes/origin/HEAD",
         "."},
        {"another ref store", "printf '[extensions]\\n\\trefStorage = reftable\\n' >> .git/config", "."},
    };
    int at = 0;
    for (const Shape& shape : shapes) {
        fs::path repo = clone("odd" + std::to_string(at++), shape.script);
        // The folder "." would leave a trailing dot in the path, and lexically_normal removes it.
        EXPECT_FALSE(read_ref_tips((repo / shape.folder).lexically_normal().string())) << shape.name;
    }
}

// A packed-refs past a size is left to git, which looks refs up in it without reading it whole (the
// reader once took 12 s and a gigabyte for one of 200 MB); the marks stay as git gives them.
TEST_F(RefTipsRead, LeavesALargePackedRefsToGit) {
    // With 40-digit hashes each added line is 59 bytes, so 30,000 of them make about 1.77 million.
    fs::path repo = clone("big", "git pack-refs --all\n"
                                 "awk -v h=$(git rev-parse HEAD) 'BEGIN { for (i = 0; i < 30000; i++) "
                                 "printf \"%s refs/tags/t%06d\\n\", h, i }' >> .git/packed-refs\n");
    // Keeps the fixture honest: below 1,048,576 bytes the test might not reach the size it is
    // about.
    ASSERT_GT(fs::file_size(repo / ".git" / "packed-refs"), 1u << 20);
    EXPECT_FALSE(read_ref_tips(repo.string()));
    // The log still has to answer without the file reader. The limit of 5 is more than the three
    // commits there are.
    auto log = git_log_read(repo.string(), 5);
    ASSERT_TRUE(log);
    std::vector<std::pair<std::string, bool>> marks;
    for (const CommitEntry& entry : *log)
        marks.emplace_back(entry.subject, entry.pushed);
    // origin/feature/x is at "two", so "two" and its parent "one" are pushed.
    EXPECT_EQ(marks,
              (std::vector<std::pair<std::string, bool>>{{"three", false}, {"two", true}, {"one", true}}));
}

} // namespace
