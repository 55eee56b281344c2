// git_repos and git_log through the real program, on a scripted workspace.
#include "git/log.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {

// Keeps the order of the rows, which the discovery order test depends on.
std::vector<std::string> paths_of(const Json& rows) {
    std::vector<std::string> paths;
    for (const Json& row : rows)
        paths.push_back(row["path"].get<std::string>());
    return paths;
}

class RepoList : public ::testing::Test {
protected:
    GitSandbox git;
    DriverProcess driver{git.env()};
};

TEST_F(RepoList, FindsEachRepositoryOnceWithinTheDepthAndOutsideSkippedFolders) {
    // Besides app and a/b/three, the script makes folders that must not be listed: one a level
    // deeper, four with skipped or hidden names, a repository inside app, and a link back to app.
    fs::path work = git.script("W", R"(
for d in app a/b/three a/b/c/four node_modules/dep build/out .hidden/x venv/y; do
  mkdir -p "$d"; (cd "$d" && git init -q && echo x > f && git add f && git commit -qm "in $d")
done
mkdir -p app/inner && (cd app/inner && git init -q)
mkdir -p linked && ln -s ../app linked/to-app
)");
    std::string w = work.string();
    // The three roots overlap: the same folder with and without a slash, and a repository inside
    // it. app is reachable from all three and must still come once.
    Json rows = driver.ok("git_repos", {{"roots", {w, w + "/", w + "/app"}}});
    std::vector<std::string> found = paths_of(rows);
    // Order is not the subject here, so the paths are sorted before comparing.
    std::sort(found.begin(), found.end());
    // a/b/three is three levels below the root and is found, a/b/c/four is at four and is not. The
    // search does not go into app once it is known as a repository, nor through the link.
    EXPECT_EQ(found, (std::vector<std::string>{w + "/a/b/three", w + "/app"}));

    // A repository given as a root is the whole answer, also through a link.
    Json only = driver.ok("git_repos", {{"roots", {w + "/linked/to-app"}}});
    // The path comes back as it was given, not resolved to app.
    EXPECT_EQ(paths_of(only), std::vector<std::string>{w + "/linked/to-app"});
    EXPECT_EQ(only[0]["name"], "to-app");
}

TEST_F(RepoList, RowOfAnUnbornBranchACleanRepositoryAndABrokenOne) {
    // fresh has files but no commit, clean has one commit with a fixed date, and the .git file of
    // broken points to a folder that does not exist.
    fs::path work = git.script("W", R"(
mkdir fresh && (cd fresh && git init -q -b trunk && echo new > a.txt && mkdir d && echo n > d/1 && echo n > d/2)
mkdir clean && (cd clean && git init -q && echo x > f && git add f && GIT_COMMITTER_DATE='2001-02-03T04:05:06Z' git commit -qm 'First line' -m 'Body text')
mkdir broken && echo 'gitdir: /nowhere' > broken/.git
)");
    Json rows = driver.ok("git_repos", {{"roots", {work.string()}}});
    ASSERT_EQ(rows.size(), 3u) << rows.dump();
    // Looking rows up by name keeps the checks independent of their order.
    std::map<std::string, Json> by_name;
    for (const Json& row : rows)
        by_name[row["name"].get<std::string>()] = row;

    const Json& fresh = by_name["fresh"];
    EXPECT_EQ(fresh["branch"], "trunk");
    // An unborn branch still has its name, but there is no commit to show.
    EXPECT_EQ(fresh["last_commit"], nullptr);
    EXPECT_EQ(fresh["changes"], 2); // the untracked folder counts once
    // There is no commit to take a time from, so this one must come from the changed files.
    EXPECT_GT(fresh["last_change_ms"].get<uint64_t>(), 0u);

    const Json& clean = by_name["clean"];
    EXPECT_EQ(clean["changes"], 0);
    // Nothing is changed here, so the commit time counts: 2001-02-03 04:05:06 UTC is 981173106
    // seconds, given in milliseconds.
    EXPECT_EQ(clean["last_change_ms"], 981173106000u);
    EXPECT_EQ(clean["last_commit"]["subject"], "First line");
    EXPECT_EQ(clean["last_commit"]["body"], "Body text");
    // With no remote, no commit can count as pushed.
    EXPECT_EQ(clean["last_commit"]["pushed"], false);
    EXPECT_EQ(clean["has_remote"], false);
    EXPECT_EQ(clean["error"], nullptr);

    // A repository git cannot open keeps its row and carries the error in it, so the other two are
    // still listed.
    const Json& broken = by_name["broken"];
    EXPECT_TRUE(broken["error"].get<std::string>().starts_with("fatal: not a git repository"))
        << broken.dump();
    EXPECT_EQ(broken["changes"], 0);
    EXPECT_EQ(broken["branch"], "");
    // Keys in their fixed order.
    EXPECT_EQ(broken.dump(),
              R"({"path":")" + (work / "broken").string() +
                  R"(","name":"broken","branch":"","detached":false,"upstream":null,"ahead":0,)"
                  R"("behind":0,"changes":0,"last_commit":null,"last_change_ms":0,)"
                  R"("has_remote":false,"error":)" +
                  broken["error"].dump() + "}");
}

// Thirty repositories are enough for answers to finish out of order if they are read at the same
// time, and the rows must not show that.
TEST_F(RepoList, ManyRepositoriesComeBackInDiscoveryOrder) {
    std::string script;
    for (int i = 0; i < 30; ++i)
        script += "mkdir r" + std::to_string(i) + " && git -C r" + std::to_string(i) + " init -q\n";
    fs::path work = git.script("W", script);
    Json rows = driver.ok("git_repos", {{"roots", {work.string()}}});
    // The expected order is the one the directory gives, unsorted. It is read from the same
    // unchanged folder, so both walks should agree.
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(work))
        listed.push_back(entry.path().string());
    EXPECT_EQ(paths_of(rows), listed);
}

TEST_F(RepoList, LogMarksUnpushedCommitsAndKeepsBodies) {
    git.script("origin.git", "git init -q --bare");
    // The message of "two" has blank lines before, between and after its paragraphs, to see which
    // of them survive.
    fs::path repo = git.script("repo", R"(
git init -q && git remote add origin ../origin.git
echo 1 > f && git add f && git commit -qm one && git push -q -u origin main
echo 2 > f && git commit -qam two -m '

first paragraph

second paragraph
'
echo 3 > f && git commit -qam three
)");
    Json log = driver.ok("git_log", {{"path", repo.string()}});
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["subject"], "three");
    EXPECT_EQ(log[0]["body"], "");
    // The blank line between the paragraphs stays and those around the body go.
    EXPECT_EQ(log[1]["body"], "first paragraph\n\nsecond paragraph");
    std::vector<bool> pushed;
    for (const Json& entry : log)
        pushed.push_back(entry["pushed"].get<bool>());
    EXPECT_EQ(pushed, (std::vector<bool>{false, false, true}));
    // The short hash is git's own abbreviation, whose length can vary, so it is compared with %h
    // and not with a fixed cut.
    EXPECT_EQ(log[0]["short"], git.output(repo, "git log -1 --format=%h"));

    EXPECT_EQ(driver.ok("git_log", {{"path", repo.string()}, {"n", 1}}).size(), 1u);
    // A count of 0 gives an empty list, not the default number.
    EXPECT_EQ(driver.ok("git_log", {{"path", repo.string()}, {"n", 0}}), Json::array());
    fs::path empty = git.script("empty", "git init -q");
    // git's own message is passed on for a repository without commits.
    EXPECT_EQ(driver.error("git_log", {{"path", empty.string()}}),
              "fatal: your current branch 'main' does not have any commits yet");
}

// A pushed commit merged in between unpushed ones, and no remote at all: every limit marks the
// rows it shows as a walk of the whole history would.
TEST_F(RepoList, LogMarksUnpushedCommitsAmongMergedPushedOnesAtEveryLimit) {
    git.script("origin.git", "git init -q --bare");
    // at sets author and committer time together, so the log order is certain: base 1000, local
    // 2000, side 3000, merge 4000. side starts from base and is pushed, local is not.
    fs::path repo = git.script("repo", R"(
at() { export GIT_COMMITTER_DATE="@$1 +0000" GIT_AUTHOR_DATE="@$1 +0000"; }
git init -q && git remote add origin ../origin.git
echo a > a && git add a && at 1000 && git commit -qm base && git push -q origin main
echo b > b && git add b && at 2000 && git commit -qm local
git checkout -q -b side HEAD~1 && echo c > c && git add c && at 3000 && git commit -qm side
git push -q origin side && git checkout -q main && at 4000 && git merge -q --no-edit side
)");
    // The subject is cut to five characters so that git's wording of the merge message does not
    // matter.
    auto marks = [&](int n) {
        std::vector<std::pair<std::string, bool>> rows;
        for (const Json& entry : driver.ok("git_log", {{"path", repo.string()}, {"n", n}}))
            rows.emplace_back(entry["subject"].get<std::string>().substr(0, 5), entry["pushed"].get<bool>());
        return rows;
    };
    using Rows = std::vector<std::pair<std::string, bool>>;
    // A pushed commit stands above an unpushed one. Marking everything after the first pushed row
    // as pushed would get "local" wrong.
    EXPECT_EQ(marks(4), (Rows{{"Merge", false}, {"side", true}, {"local", false}, {"base", true}}));
    EXPECT_EQ(marks(2), (Rows{{"Merge", false}, {"side", true}}));
    EXPECT_EQ(marks(3), (Rows{{"Merge", false}, {"side", true}, {"local", false}}));
    // Removing the remote also deletes its tracking branches, so "side" is no longer pushed.
    git.output(repo, "git remote remove origin");
    EXPECT_EQ(marks(2), (Rows{{"Merge", false}, {"side", false}}));
}

// The same driver reads the log again after each change of what the walk starts from or stops at:
// a commit on an unpushed one and on a pushed one, a push, the remote-tracking branch moved back, a
// detached HEAD, a second remote, and a commit replaced so that a remote's history takes in a local
// commit.
TEST_F(RepoList, LogMarksFollowEveryMoveOfHeadAndTheRemotes) {
    git.script("origin.git", "git init -q --bare");
    fs::path repo = git.script("repo", R"(
at() { export GIT_COMMITTER_DATE="@$1 +0000" GIT_AUTHOR_DATE="@$1 +0000"; }
git init -q && git remote add origin ../origin.git
echo a > a && git add a && at 1000 && git commit -qm base && git push -q -u origin main
echo b > b && git add b && at 2000 && git commit -qm one
echo c > c && git add c && at 3000 && git commit -qm two
)");
    // No count is sent, as the history stays shorter than the default.
    auto marks = [&] {
        std::vector<std::pair<std::string, bool>> rows;
        for (const Json& entry : driver.ok("git_log", {{"path", repo.string()}}))
            rows.emplace_back(entry["subject"].get<std::string>(), entry["pushed"].get<bool>());
        return rows;
    };
    auto run = [&](const std::string& command) { git.output(repo, command); };
    using Rows = std::vector<std::pair<std::string, bool>>;
    // The state most steps return to, so that each change is seen both when it is made and when it
    // is undone.
    const Rows two_local = {{"two", false}, {"one", false}, {"base", true}};
    EXPECT_EQ(marks(), two_local);
    run("git commit -q --allow-empty -m three");
    EXPECT_EQ(marks(), (Rows{{"three", false}, {"two", false}, {"one", false}, {"base", true}}));
    // The new branch starts at base, so the log has a different HEAD and a shorter unpushed part.
    run("git checkout -q -b fresh origin/main && git commit -q --allow-empty -m four");
    EXPECT_EQ(marks(), (Rows{{"four", false}, {"base", true}}));
    run("git checkout -q main && git reset -q --hard HEAD~1 && git branch -q -D fresh");
    EXPECT_EQ(marks(), two_local);
    run("git push -q origin main");
    EXPECT_EQ(marks(), (Rows{{"two", true}, {"one", true}, {"base", true}}));
    // HEAD is "two", so HEAD~2 is base and the two commits above it are local again.
    run("git update-ref refs/remotes/origin/main HEAD~2");
    EXPECT_EQ(marks(), two_local);
    run("git checkout -q --detach HEAD~1");
    EXPECT_EQ(marks(), (Rows{{"one", false}, {"base", true}}));
    // No remote called "other" is configured: the ref alone is enough to make "one" pushed.
    run("git update-ref refs/remotes/other/main HEAD");
    EXPECT_EQ(marks(), (Rows{{"one", true}, {"base", true}}));
    run("git update-ref -d refs/remotes/other/main && git checkout -q main");
    EXPECT_EQ(marks(), two_local);
    // origin/main now points to "side", whose history is "side" and base. The tip is new, but
    // "one" and "two" are still outside it.
    run("git checkout -q -b side main~2 && echo d > d && git add d && git commit -qm side && "
        "git update-ref refs/remotes/origin/main HEAD && git checkout -q main");
    EXPECT_EQ(marks(), two_local);
    // The graft gives "side" the parent "one", so origin/main reaches "one" although neither HEAD
    // nor a remote ref has moved. Marks remembered by those tips alone would be stale here.
    run("git replace --graft side main~1");
    EXPECT_EQ(marks(), (Rows{{"two", false}, {"one", true}, {"base", true}}));
}

TEST(CommitLogParse, FieldsTimesAndShortRecords) {
    // \x1f separates fields and \x1e ends a record. The literals are split where a letter such as
    // A or B follows, as it would otherwise be read as part of the hex escape.
    std::string text = "h1\x1fs1\x1fsubject one\x1f"
                       "Ann\x1f+1700000000\x1fp1 p2\x1f\n body \x1f kept \n\x1e\n"
                       "h2\x1fs2\x1fno body\x1f"
                       "Bob\x1fsoon\x1e\n"
                       "h3\x1fs3\x1f"
                       "four pieces\x1f"
                       "Cy\x1e\n";
    // The second argument holds the unpushed hashes, so h2 is marked as not pushed and h1 as
    // pushed.
    auto entries = commit_log_parse(text, {"h2"});
    // h2 has five fields and is kept without parents or body. h3 has four and is dropped.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].time_ms, 1700000000000u);
    // The body is the last field and takes the rest of the record, so a separator inside it stays.
    // Just its ends are trimmed.
    EXPECT_EQ(entries[0].body, "body \x1f kept");
    EXPECT_EQ(entries[0].parents, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_TRUE(entries[0].pushed);
    // "soon" is no number, so the time is 0 and the record is kept.
    EXPECT_EQ(entries[1].time_ms, 0u);
    EXPECT_EQ(entries[1].body, "");
    EXPECT_FALSE(entries[1].pushed);
}

} // namespace
