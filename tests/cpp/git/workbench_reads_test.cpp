// Workbench reads on hostile repositories: programs the repository configures never run, special
// files are not opened as contents, names that are not UTF-8 survive the trip to the page and back.
#include "git_sandbox.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace {

class WorkbenchReads : public ::testing::Test {
protected:
    GitSandbox git;
};

// The programs a repository can name for git to start: a clean and a smudge filter, a process
// filter that exits at once (which would make reads fail), a filter whose name holds "." and "=",
// a textconv driver and the fsmonitor hook. Each leaves a marker in `markers` when it runs.
std::string program_settings(const fs::path& markers) {
    auto touch = [&](const char* name) { return "touch '" + (markers / name).string() + "'"; };
    return "[filter \"clean1\"]\n\tclean = " + touch("clean") + "; cat\n\tsmudge = " + touch("smudge") +
           "; cat\n[filter \"proc\"]\n\tprocess = " + touch("process") + "; exit 0\n\trequired = true\n" +
           "[filter \"odd.na=me\"]\n\tclean = " + touch("odd") + "; cat\n" +
           "[diff \"mark\"]\n\ttextconv = " + touch("textconv") +
           "; cat\n[core]\n\tfsmonitor = " + touch("fsmonitor") + "\n";
}

// A committed repository whose files then change without changing size, so git must read them
// again (through their filters) to tell.
const char* changed_repository = R"(
printf 'one\n' > a.txt; printf 'bin\n' > b.dat; printf 'md\n' > c.md
printf '*.txt diff=mark filter=clean1\n*.dat filter=proc\n*.md filter=odd.na=me\n' > .gitattributes
git add . && git commit -qm base
)";
const char* change_files =
    "sleep 1; printf 'two\\n' > a.txt; printf 'BIN\\n' > b.dat; printf 'MD\\n' > c.md\n";

// Every read of the workbench, the project browser and the history view, in each of the ways a
// repository can reach its configuration: its own config, include.path, includeIf, and a .git file
// that points at a git folder elsewhere.
TEST_F(WorkbenchReads, NeverStartAProgramTheRepositoryNames) {
    struct Reach {
        const char* name;
        std::string init, attach; // shell lines; $P is the settings file
    } reaches[] = {
        {"local", "git init -q", "cat \"$P\" >> .git/config"},
        {"include", "git init -q", "git config include.path \"$P\""},
        {"include-if", "git init -q", "git config \"includeIf.gitdir:$(pwd)/.git.path\" \"$P\""},
        {"git-file", "git init -q --separate-git-dir=\"$(pwd)-git\"", "cat \"$P\" >> \"$(pwd)-git/config\""},
    };
    DriverProcess driver(git.env());
    for (const Reach& reach : reaches) {
        fs::path markers = git / (std::string("markers-") + reach.name);
        fs::path settings = git / (std::string(reach.name) + ".gitconfig");
        fs::create_directories(markers);
        write_text(settings, program_settings(markers));
        // The settings come after the first commit, so that making the fixture runs none of them.
        fs::path repo = git.script(reach.name, "P='" + settings.string() + "'\n" + reach.init + "\n" +
                                                   changed_repository + reach.attach + "\n" + change_files);
        std::string r = repo.string();
        std::string head = git.output(repo, "git rev-parse HEAD");
        const std::pair<const char*, Json> reads[] = {
            {"work_status", {{"repo", r}}},
            {"work_diff", {{"repo", r}, {"file", "a.txt"}, {"staged", false}, {"ignoreWs", false}}},
            {"work_diff", {{"repo", r}, {"file", "b.dat"}, {"staged", false}, {"ignoreWs", true}}},
            {"work_hunks", {{"repo", r}, {"file", "a.txt"}, {"staged", false}}},
            {"git_repos", {{"roots", {r}}}},
            {"folder_status", {{"path", r}}},
            {"blame_line", {{"repo", r}, {"file", "a.txt"}, {"line", 1}}},
            {"git_log", {{"path", r}}},
            {"gv_log", {{"path", r}, {"query", Json::object()}}},
            {"gv_branches", {{"path", r}}},
            {"gv_authors", {{"path", r}}},
            {"gv_detail", {{"path", r}, {"hash", head}}},
            {"gv_files", {{"path", r}, {"hash", head}}},
            {"gv_diff", {{"path", r}, {"hash", head}, {"file", "a.txt"}, {"ignoreWs", false}}},
            {"shelf_list", {{"repo", r}}},
            {"work_owners", {{"repo", r}, {"paths", {"a.txt"}}}},
            {"code_files", {{"root", r}}},
            {"code_changes", {{"root", r}, {"path", "a.txt"}}},
            {"code_annotate", {{"root", r}, {"path", "a.txt"}}},
            {"code_grep", {{"root", r}, {"text", "two"}, {"regex", false}, {"case", false}, {"word", false}}},
            {"history_snapshot", {{"folder", r}, {"label", "reads"}}},
        };
        for (const auto& [command, args] : reads) {
            Json answer = driver.call(command, args);
            EXPECT_TRUE(answer.value("ok", false)) << reach.name << " " << command << ": " << answer.dump();
            EXPECT_TRUE(fs::is_empty(markers)) << reach.name << " " << command << " ran "
                                               << fs::directory_iterator(markers)->path().filename();
            fs::remove_all(markers);
            fs::create_directories(markers);
        }
        // The same repository does run them for plain git commands: the fixture would show a fault.
        run_shell("cd '" + r + "' && git status >/dev/null 2>&1; git diff -- a.txt c.md >/dev/null 2>&1");
        for (const char* program : {"clean", "fsmonitor", "odd", "process", "textconv"})
            EXPECT_TRUE(fs::exists(markers / program)) << reach.name << " " << program;
    }
}

// A write the user asks for runs as the user's own git would: a clean filter (as LFS has) applies.
TEST_F(WorkbenchReads, StagingAndCommittingKeepTheRepositorysFilters) {
    fs::path repo = git.script("repo", R"(
git init -q
printf '*.txt filter=upper\n' > .gitattributes
git config filter.upper.clean 'tr a-z A-Z'
git config filter.upper.smudge cat
printf 'hello\n' > a.txt
)");
    DriverProcess driver(git.env());
    driver.ok("work_stage",
              {{"repo", repo.string()}, {"paths", {".gitattributes", "a.txt"}}, {"staged", true}});
    driver.ok("work_commit", {{"repo", repo.string()}, {"message", "upper"}, {"push", false}});
    EXPECT_EQ(git.output(repo, "git show HEAD:a.txt"), "HELLO");
    EXPECT_EQ(read_text(repo / "a.txt"), "hello\n");
}

TEST_F(WorkbenchReads, AFifoIsNotReadAsAnUntrackedFile) {
    fs::path repo = git.script("repo", "git init -q\nmkfifo pipe.txt\n");
    DriverProcess driver(git.env());
    EXPECT_EQ(
        driver.error("work_diff",
                     {{"repo", repo.string()}, {"file", "pipe.txt"}, {"staged", false}, {"ignoreWs", false}}),
        "read pipe.txt: not a regular file");
}

// git waits for ever on a FIFO among the files it opens in its git folders (and reads a device or
// a huge ref file there without end): such a repository is refused at once, naming the file, and
// the commands of the others go on.
TEST_F(WorkbenchReads, ARefFileThatIsNotARegularFileRefusesTheRepositoryAtOnce) {
    struct Case {
        const char* name;
        const char* script; // run in the repository; $N is the case's own name
        const char* folder; // the folder the commands name, below the sandbox
        const char* file;   // the file the error names
        const char* why = "is not a regular file";
    } cases[] = {
        {"packed-refs FIFO", "mkfifo .git/packed-refs", "$N", ".git/packed-refs"},
        {"packed-refs link to /dev/zero", "ln -s /dev/zero .git/packed-refs", "$N", ".git/packed-refs"},
        {"config FIFO", "rm .git/config && mkfifo .git/config", "$N", ".git/config"},
        {"HEAD FIFO", "rm .git/HEAD && mkfifo .git/HEAD", "$N", ".git/HEAD"},
        {"branch FIFO", "rm .git/refs/heads/main && mkfifo .git/refs/heads/main", "$N",
         ".git/refs/heads/main"},
        {"commondir FIFO",
         "git worktree add -q ../$N-linked && rm .git/worktrees/$N-linked/commondir\n"
         "mkfifo .git/worktrees/$N-linked/commondir",
         "$N-linked", "commondir"},
        {"commondir link to /dev/zero",
         "git worktree add -q ../$N-linked && rm .git/worktrees/$N-linked/commondir\n"
         "ln -s /dev/zero .git/worktrees/$N-linked/commondir",
         "$N-linked", "commondir"},
        {"remote ref FIFO", "rm .git/refs/remotes/origin/main && mkfifo .git/refs/remotes/origin/main", "$N",
         ".git/refs/remotes/origin/main"},
        {"remote ref link to /dev/zero",
         "rm .git/refs/remotes/origin/main && ln -s /dev/zero .git/refs/remotes/origin/main", "$N",
         ".git/refs/remotes/origin/main"},
        {"tag of 100 kB", "head -c 100000 /dev/zero | tr '\\0' 1 > .git/refs/tags/big", "$N",
         ".git/refs/tags/big", "is larger than"},
        {"ORIG_HEAD FIFO", "mkfifo .git/ORIG_HEAD", "$N", ".git/ORIG_HEAD"},
        {"commit-graph FIFO", "mkfifo .git/objects/info/commit-graph", "$N",
         ".git/objects/info/commit-graph"},
        {"reflog FIFO", "rm .git/logs/HEAD && mkfifo .git/logs/HEAD", "$N", ".git/logs/HEAD"},
        {"linked work tree's HEAD FIFO",
         "git worktree add -q ../$N-linked && rm .git/worktrees/$N-linked/HEAD\n"
         "mkfifo .git/worktrees/$N-linked/HEAD",
         "$N", "HEAD"},
    };
    fs::path good = git.script("good", "git init -q && git commit -q --allow-empty -m one\n");
    DriverProcess driver(git.env());
    int at = 0;
    for (const Case& c : cases) {
        std::string name = "repo" + std::to_string(at++);
        auto named = [&](std::string text) {
            for (size_t found; (found = text.find("$N")) != std::string::npos;)
                text.replace(found, 2, name);
            return text;
        };
        git.script(name, "git init -q --bare ../" + name +
                             ".git && git init -q && git remote add origin ../" + name +
                             ".git\ngit commit -q --allow-empty -m one && git push -q -u origin main\n" +
                             named(c.script));
        std::string folder = (git / named(c.folder)).string();
        for (const auto& [command, args] : {std::pair<const char*, Json>{"git_log", {{"path", folder}}},
                                            {"work_status", {{"repo", folder}}},
                                            {"gv_log", {{"path", folder}, {"query", Json::object()}}},
                                            {"gv_branches", {{"path", folder}}},
                                            {"gv_authors", {{"path", folder}}}}) {
            Json answer = driver.call(command, args);
            ASSERT_EQ(answer.value("ok", true), false) << c.name << " " << command << ": " << answer.dump();
            std::string error = answer["error"];
            EXPECT_NE(error.find(c.file), std::string::npos) << c.name << " " << command << ": " << error;
            EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
            EXPECT_NE(error.find("the repository " + (git / name).string()), std::string::npos) << error;
        }
        Json row = driver.ok("git_repos", {{"roots", {folder}}})[0];
        EXPECT_NE(row["error"].get<std::string>().find(c.why), std::string::npos) << c.name;
    }
    // More calls than the command pool has threads, on one such repository, hold none of them.
    for (int i = 0; i < 12; ++i)
        driver.post("git_log", {{"path", (git / "repo0").string()}});
    EXPECT_EQ(driver.ok("git_log", {{"path", good.string()}}).size(), 1u);
}

// When a remote-tracking ref is broken git cannot tell which commits are pushed: no commit is then
// marked pushed (a failure must not read as "all on the remote"), and the log says what git said.
TEST_F(WorkbenchReads, ABrokenRemoteRefMarksNoCommitPushed) {
    struct Case {
        const char* name;
        const char* script; // $H is the commit origin/main should name
    } cases[] = {
        {"64 hex digits in a SHA-1 repository", "printf '%s%.24s\\n' $H $H > .git/refs/remotes/origin/main"},
        {"garbage bytes", "printf '\\377\\376\\n' > .git/refs/remotes/origin/main"},
        {"an unknown object id, packed",
         "rm .git/refs/remotes/origin/main\n"
         "printf '1234567890123456789012345678901234567890 refs/remotes/origin/main\\n' > .git/packed-refs"},
        {"CR LF line ends, packed",
         "rm .git/refs/remotes/origin/main\n"
         "printf '# pack-refs with: peeled fully-peeled sorted \\r\\n%s refs/remotes/origin/main\\r\\n' $H "
         "> .git/packed-refs"},
    };
    DriverProcess driver(git.env());
    int at = 0;
    for (const Case& c : cases) {
        std::string name = "repo" + std::to_string(at++);
        fs::path repo = git.script(
            name, "git init -q --bare ../" + name + ".git && git init -q && git remote add origin ../" +
                      name + ".git\ngit commit -q --allow-empty -m one && git push -q -u origin main\n" +
                      "git commit -q --allow-empty -m two\nH=$(git rev-parse origin/main)\n" + c.script);
        Json log = driver.ok("git_log", {{"path", repo.string()}});
        ASSERT_EQ(log.size(), 2u) << c.name;
        for (const Json& entry : log)
            EXPECT_FALSE(entry["pushed"].get<bool>()) << c.name << ": " << entry["subject"];
        Json row = driver.ok("git_repos", {{"roots", {repo.string()}}})[0];
        EXPECT_FALSE(row["last_commit"]["pushed"].get<bool>()) << c.name;
        std::vector<std::string> lines = git.log_lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(" WARN ") != std::string::npos &&
                   line.find("git   log " + repo.string() + ": ") != std::string::npos &&
                   line.find("bad object origin/main") != std::string::npos;
        })) << c.name;
    }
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

// The text work_status gives for a name that is not UTF-8 names the same file in every command
// that takes a path: reads, the history view, and the writes up to a commit.
TEST_F(WorkbenchReads, ANameThatIsNotUtf8IsStagedAndCommittedByItsText) {
    fs::path repo = git.script("repo", R"sh(
git init -q
name="$(printf 'bad\377\376name.txt')"
printf 'one\ntwo\n' > "$name"
git add -A && git commit -qm base
printf 'one\nTWO\n' > "$name"
)sh");
    const std::string raw = "bad\xff\xfename.txt";
    std::string r = repo.string();
    DriverProcess driver(git.env());
    Json files = driver.ok("work_status", {{"repo", r}})["files"];
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0]["path"];
    ASSERT_TRUE(name.starts_with("bad") && name.ends_with("name.txt") && name.size() > raw.size()) << name;

    std::string head = git.output(repo, "git rev-parse HEAD");
    EXPECT_FALSE(driver.ok("blame_line", {{"repo", r}, {"file", name}, {"line", 1}})["uncommitted"]);
    EXPECT_EQ(driver.ok("gv_files", {{"path", r}, {"hash", head}})[0]["path"], name);
    EXPECT_FALSE(
        driver.ok("gv_diff", {{"path", r}, {"hash", head}, {"file", name}, {"ignoreWs", false}})["rows"]
            .empty());
    EXPECT_EQ(driver.ok("gv_log", {{"path", r}, {"query", {{"path", name}}}}).size(), 1u);

    std::string id = driver.ok("history_snapshot", {{"folder", r}, {"label", "changed"}})["id"];
    write_text(repo / raw, "later\n");
    EXPECT_EQ(driver.ok("history_changes", {{"folder", r}, {"id", id}})[0]["path"], name);
    EXPECT_FALSE(
        driver.ok("history_diff", {{"folder", r}, {"id", id}, {"file", name}, {"ignoreWs", false}})["rows"]
            .empty());
    EXPECT_EQ(driver.ok("history_restore", {{"folder", r}, {"id", id}, {"paths", {name}}})["reverted"],
              Json::array({name}));
    EXPECT_EQ(read_text(repo / raw), "one\nTWO\n");

    Json hunks = driver.ok("work_hunks", {{"repo", r}, {"file", name}, {"staged", false}})["hunks"];
    ASSERT_EQ(hunks.size(), 1u);
    driver.ok(
        "work_apply_hunks",
        {{"repo", r}, {"file", name}, {"staged", false}, {"picks", {0}}, {"headers", {hunks[0]["header"]}}});
    EXPECT_EQ(driver.ok("work_status", {{"repo", r}})["files"][0]["staged"], "M");
    driver.ok("work_stage", {{"repo", r}, {"paths", {name}}, {"staged", false}});
    EXPECT_EQ(git.output(repo, "git diff --cached --name-only | wc -l"), "0");
    driver.ok("work_stage", {{"repo", r}, {"paths", {name}}, {"staged", true}});
    driver.ok("work_commit", {{"repo", r}, {"message", "bytes"}, {"push", false}});
    EXPECT_EQ(git.output(repo, "git show \"HEAD:$(printf 'bad\\377\\376name.txt')\""), "one\nTWO");
    EXPECT_TRUE(driver.ok("work_status", {{"repo", r}})["files"].empty());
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
