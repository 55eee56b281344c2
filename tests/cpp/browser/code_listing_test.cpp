// code_dir and code_files through the real program, over scripted repositories and plain folders.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// name -> "state/files" of each row, in the order code_dir gives them.
std::vector<std::string> rows(const Json& listing) {
    // An unchanged entry has an empty state, which leaves two spaces in its row: the folder quiet
    // with one file becomes "quiet/  1". A file's own count is 0.
    std::vector<std::string> out;
    for (const Json& entry : listing["entries"])
        out.push_back(entry["name"].get<std::string>() + (entry["dir"].get<bool>() ? "/" : "") + " " +
                      entry["state"].get<std::string>() + " " + std::to_string(entry["files"].get<int>()));
    return out;
}

// gtest builds a new fixture for each test, so repositories made in one test are not seen by the
// next.
class CodeListing : public ::testing::Test {
protected:
    GitSandbox git;
};

TEST_F(CodeListing, RootOfARepositoryWithEveryChangeLetter) {
    // Both branches change clash/c.txt, so the merge stops in a conflict and exits non-zero; "||
    // true" lets the script carry on. Checking out main needs the sandbox's git to name its first
    // branch that. The rename is staged with git mv, while gone.txt is deleted from disk alone.
    fs::path repo = git.script("repo", R"(
git init -q
printf 'a\n' > a.txt; printf 'b\n' > b.txt; printf 'r\n' > README.md; printf 'gone\n' > gone.txt
printf 'old\n' > old.txt; mkdir -p clash/deep; printf 'one\n' > clash/c.txt; printf 'q\n' > clash/deep/q.txt
mkdir -p quiet; printf 'q\n' > quiet/q.txt
git add . && git commit -qm base
git checkout -qb other; printf 'theirs\n' > clash/c.txt; git commit -qam theirs
git checkout -q main; printf 'ours\n' > clash/c.txt; git commit -qam ours
git merge other || true
git mv old.txt moved.txt
rm gone.txt
printf 'new\n' > untracked.txt
)");
    DriverProcess driver(git.env());
    Json listing = driver.ok("code_dir", {{"root", repo.string()}, {"dir", ""}});
    // Folders come first, then files, each sorted without regard to case, which puts README.md
    // after moved.txt. The conflict in clash/c.txt marks its folder too, and clash counts 2 files
    // because deep/q.txt is included. gone.txt is listed although it is no longer on disk.
    EXPECT_EQ(rows(listing),
              (std::vector<std::string>{"clash/ C 2", "quiet/  1", "a.txt  0", "b.txt  0", "gone.txt D 0",
                                        "moved.txt R 0", "README.md  0", "untracked.txt A 0"}));
    EXPECT_EQ(listing["git"], true);
    EXPECT_EQ(listing["truncated"], false);
    // Counts files at every depth, not rows: six at the top, two under clash and one under quiet.
    EXPECT_EQ(listing["total"], 9);
    // Keys and their order are part of the answer.
    EXPECT_EQ(listing["entries"][0].dump(),
              R"({"name":"clash","path":"clash","dir":true,"state":"C","files":2})");

    // Slashes around the folder are ignored. The unchanged deep shows no letter, so a state climbs
    // to the folders above a file but not to its neighbours.
    Json clash = driver.ok("code_dir", {{"root", repo.string()}, {"dir", "/clash/"}});
    EXPECT_EQ(rows(clash), (std::vector<std::string>{"deep/  1", "c.txt C 0"}));
    EXPECT_EQ(clash["entries"][1]["path"], "clash/c.txt");
    // Naming a file gives an empty list, not an error, and the total still covers the whole root.
    Json none = driver.ok("code_dir", {{"root", repo.string()}, {"dir", "a.txt"}});
    EXPECT_TRUE(none["entries"].empty());
    EXPECT_EQ(none["total"], 9);
}

TEST_F(CodeListing, IntentToAddAndRenameLeavesNoPhantomEntry) {
    // git status -z writes " R" for it, followed by the source path "to/a.txt" as a record of its own;
    // read as a record, that would mark "a.txt" changed.
    fs::path repo = git.script("repo", R"(
git init -q && mkdir to && printf 'x\n' > a.txt && printf 'content\n' > to/a.txt && git add . && git commit -qm base
mv to/a.txt moved.txt && git add -N moved.txt
)");
    // Checks the premise first: if git reported this move in another way, the listing below would
    // prove nothing about the " R" record.
    ASSERT_EQ(git.output(repo, "git status --porcelain=v1"), " R to/a.txt -> moved.txt");
    DriverProcess driver(git.env());
    Json listing = driver.ok("code_dir", {{"root", repo.string()}, {"dir", ""}});
    // A record is two state letters, a space and a path, so "to/a.txt" taken for one would lose
    // its first three characters and leave "a.txt". The folder to/ keeps one file because the
    // index still holds to/a.txt.
    EXPECT_EQ(rows(listing), (std::vector<std::string>{"to/  1", "a.txt  0", "moved.txt R 0"}));
}

TEST_F(CodeListing, CachedForEightSecondsUnlessFresh) {
    fs::path repo = git.script("repo", "git init -q && echo a > a.txt && git add . && git commit -qm one");
    DriverProcess driver(git.env());
    Json root = {{"root", repo.string()}, {"dir", ""}};
    // This call fills the cache. The steps up to the fresh call must run within eight seconds of
    // it, or the old total of 1 would no longer be served.
    EXPECT_EQ(driver.ok("code_dir", root)["total"], 1);
    write_text(repo / "new.txt", "new\n");
    // Another spelling of the same folder shares the entry.
    EXPECT_EQ(driver.ok("code_dir", {{"root", (repo / "." / "").string()}, {"dir", ""}})["total"], 1);
    // code_files answers from the listing code_dir stored, so it does not see new.txt either.
    EXPECT_EQ(driver.ok("code_files", {{"root", repo.string()}}), Json::array({"a.txt"}));
    Json fresh = root;
    fresh["fresh"] = true;
    EXPECT_EQ(rows(driver.ok("code_dir", fresh)), (std::vector<std::string>{"a.txt  0", "new.txt A 0"}));
    // The fresh listing replaced the stored one, so this call sees new.txt without asking for
    // fresh itself.
    EXPECT_EQ(driver.ok("code_files", {{"root", repo.string()}}), Json::array({"a.txt", "new.txt"}));
}

TEST_F(CodeListing, SubfolderRootListsPathsRelativeToIt) {
    fs::path repo = git.script("repo", R"(
git init -q && mkdir -p src/a && echo b > src/a/b.txt && echo t > top.txt && echo m > src/main.c
git add . && git commit -qm one && echo more >> src/a/b.txt && echo more >> top.txt
)");
    DriverProcess driver(git.env());
    Json listing = driver.ok("code_dir", {{"root", (repo / "src").string()}, {"dir", ""}});
    // git status names files from the top of the repository, so "src/" has to be cut off before
    // states and files meet. top.txt is changed as well but lies outside the root and must not
    // appear.
    EXPECT_EQ(rows(listing), (std::vector<std::string>{"a/ M 1", "main.c  0"}));
    EXPECT_EQ(driver.ok("code_dir", {{"root", (repo / "src").string()}, {"dir", "a"}})["entries"][0]["state"],
              "M");
    EXPECT_EQ(driver.ok("code_files", {{"root", (repo / "src").string()}}),
              Json::array({"a/b.txt", "main.c"}));
}

TEST_F(CodeListing, PlainFolderIsWalkedWithinItsLimits) {
    fs::path plain = git.root() / "plain";
    for (const char* path : {"node_modules/x.js", "Build/y.o", "src/out.txt", "src/.venv/z.py", "b.txt"})
        write_text(plain / path, "x\n");
    fs::create_directories(plain / "many");
    // Each temporary stream creates an empty file and closes it at once, so the loop does not run
    // out of descriptors. 70,000 files are 10,000 more than the walk accepts.
    for (int i = 0; i < 70'000; ++i)
        std::ofstream(plain / "many" / ("f" + std::to_string(i)));
    // The link must be neither followed nor listed: the rows at the end show src once and no entry
    // called link.
    fs::create_symlink(plain / "src", plain / "link");

    DriverProcess driver(git.env());
    Json files = driver.ok("code_files", {{"root", plain.string()}});
    // The walk stops at 60,000 files, and what it gathered is still returned in sorted order, as
    // the next check shows.
    ASSERT_EQ(files.size(), 60'000u);
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    Json listing = driver.ok("code_dir", {{"root", plain.string()}, {"dir", ""}, {"fresh", true}});
    EXPECT_EQ(listing["git"], false);
    EXPECT_EQ(listing["truncated"], true);
    // With truncated set, the total is the number of files kept, not the number on disk.
    EXPECT_EQ(listing["total"], 60'000);

    fs::remove_all(plain / "many");
    EXPECT_EQ(driver.ok("code_files", {{"root", plain.string()}}).size(), 60'000u)
        << "cached for 8 s: the walk is not repeated";
    Json small = driver.ok("code_dir", {{"root", plain.string()}, {"dir", ""}, {"fresh", true}});
    // Build is left out despite its capital, and .venv although it lies inside src, so src counts
    // just out.txt.
    EXPECT_EQ(rows(small), (std::vector<std::string>{"src/  1", "b.txt  0"}));
    EXPECT_EQ(driver.ok("code_files", {{"root", plain.string()}}), Json::array({"b.txt", "src/out.txt"}));
}

TEST_F(CodeListing, MissingRootIsGone) {
    DriverProcess driver(git.env());
    std::string missing = (git.root() / "nowhere").string();
    EXPECT_EQ(driver.error("code_dir", {{"root", missing}, {"dir", ""}}), "the folder is gone");
    EXPECT_EQ(driver.error("code_files", {{"root", missing}}), "the folder is gone");
    write_text(git.root() / "file", "x");
    // A root that exists but is a file gets the same answer as one that does not exist.
    EXPECT_EQ(driver.error("code_files", {{"root", (git.root() / "file").string()}}), "the folder is gone");
    // The root is missing here as well, yet the error names the absent argument, so arguments are
    // checked first.
    EXPECT_NE(driver.error("code_dir", {{"root", missing}}).find("`dir`"), std::string::npos);
}

TEST_F(CodeListing, PlacesFromInsideAndAboveRepositories) {
    fs::path inside = git.script("one/repo", "git init -q && mkdir -p deep");
    git.script("many/Beta", "git init -q");
    git.script("many/alpha", "git init -q");
    DriverProcess driver(git.env());
    // From a folder inside a repository the answer is the repository's top folder alone, not the
    // folder asked about.
    EXPECT_EQ(driver.ok("code_places", {{"cwd", (inside / "deep").string()}}).dump(),
              Json::array({{{"path", inside.string()}, {"name", "repo"}, {"git", true}}}).dump());
    Json places = driver.ok("code_places", {{"cwd", (git.root() / "many").string()}});
    // From above, the repositories below come first, sorted without regard to case, and the folder
    // itself comes last with git false. The assertion guards the indexes that follow.
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0]["name"], "alpha");
    EXPECT_EQ(places[1]["name"], "Beta");
    EXPECT_EQ(places[2].dump(),
              Json({{"path", (git.root() / "many").string()}, {"name", "many"}, {"git", false}}).dump());
    // A folder that does not exist is no error: it comes back as a single place named after the
    // last part of its path.
    Json gone = driver.ok("code_places", {{"cwd", "/no/such/folder"}});
    EXPECT_EQ(gone.dump(),
              Json::array({{{"path", "/no/such/folder"}, {"name", "folder"}, {"git", false}}}).dump());
}

} // namespace
