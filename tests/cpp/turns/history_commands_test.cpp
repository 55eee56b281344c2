// The history commands through the real program: settings, snapshots of a repository, changes,
// diffs, restores with their safety snapshot, pruning and deleting.
#include "platform/procs.hpp"
#include "snapshot_fixture.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class HistoryCommands : public SnapshotFixture {
protected:
    DriverProcess driver{driver_env()};
    fs::path data = git / "data";
    fs::path repo = git.script("repo", R"SH(
git init -q
printf 'one\n' > edit.txt; printf 'two\n' > gone.txt; printf 'three\n' > staged.txt
git add -A && git commit -qm base
printf 'three staged\n' > staged.txt && git add staged.txt
printf 'one unstaged\n' > edit.txt
printf 'new\n' > untracked.txt
)SH");
    std::string folder = repo.string();

    Json snapshot(const std::string& label) {
        return driver.ok("history_snapshot", {{"folder", folder}, {"label", label}});
    }
    Json list() { return driver.ok("history_list", {{"folder", folder}}); }
    Json restore(const std::string& id, Json paths) {
        return driver.ok("history_restore", {{"folder", folder}, {"id", id}, {"paths", std::move(paths)}});
    }
    fs::path store() {
        for (const auto& entry : fs::directory_iterator(data / "history"))
            if (entry.path().extension() == ".git")
                return entry.path();
        return {};
    }
    std::string store_git(const std::string& command) {
        return git.output(repo, "git --git-dir='" + store().string() + "' " + command);
    }
    // A warning line of the log about `store` that ends in `done`.
    bool warned(const fs::path& store, const std::string& done) {
        std::string start = "WARN  hist  snapshot store " + store.string() + " could not be opened (";
        auto lines = git.log_lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(start) != std::string::npos && line.ends_with(done);
        });
    }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        for (const Json& row : list())
            out.push_back(row["kind"]);
        return out;
    }
};

TEST_F(HistoryCommands, SettingsStartAsDefaultsAndAreClampedWhenSaved) {
    EXPECT_EQ(driver.ok("history_config").dump(), R"({"enabled":true,"keep_days":30})");
    EXPECT_FALSE(fs::exists(data / "history" / "config.json"));
    EXPECT_EQ(driver.ok("history_set_config", {{"enabled", false}, {"keepDays", 1000}}), nullptr);
    EXPECT_EQ(read_text(data / "history" / "config.json"), R"({"enabled":false,"keep_days":365})");
    EXPECT_EQ(driver.ok("history_config").dump(), R"({"enabled":false,"keep_days":365})");
}

TEST_F(HistoryCommands, SnapshotOfARepositoryLeavesItAsItWas) {
    std::string status = git.output(repo, "git status --porcelain");
    std::string index = read_text(repo / ".git" / "index");
    Json taken = snapshot("one\ntwo");
    EXPECT_EQ(taken["kind"], "manual");
    EXPECT_EQ(taken["label"], "one");
    EXPECT_EQ(git.output(repo, "git status --porcelain"), status);
    EXPECT_EQ(read_text(repo / ".git" / "index"), index);

    EXPECT_EQ(read_text(store() / "folder.txt"), folder);
    std::string ref = store_git("for-each-ref --format='%(refname)'");
    EXPECT_TRUE(std::regex_match(ref, std::regex("refs/snap/[0-9]{15}-manual"))) << ref;
    EXPECT_EQ(store_git("rev-parse " + ref), taken["id"]);
    EXPECT_EQ(list(), Json::array({taken}));
    EXPECT_EQ(store_git("ls-tree -r --name-only " + std::string(taken["id"])),
              "edit.txt\ngone.txt\nstaged.txt\nuntracked.txt");
}

// Many projects ignore the tries' folder themselves; naming it then, even to leave it out, made
// `git add` fail and no snapshot could be taken.
TEST_F(HistoryCommands, TheWorktreesOfTriesStayOutWhetherOrNotTheFolderIgnoresThem) {
    write_text(repo / ".claude" / "worktrees" / "t1" / "f.txt", "try\n");
    for (const char* ignore : {"", ".claude/worktrees/\n"}) {
        write_text(repo / ".gitignore", ignore);
        Json taken = snapshot(std::string("ignore: ") + ignore);
        std::string files = store_git("ls-tree -r --name-only " + std::string(taken["id"]));
        EXPECT_EQ(files, ".gitignore\nedit.txt\ngone.txt\nstaged.txt\nuntracked.txt") << ignore;
    }
}

TEST_F(HistoryCommands, ChangesDiffAndRestoreWithASafetySnapshot) {
    std::string id = snapshot("before")["id"];
    write_text(repo / "edit.txt", "edited later\n");
    fs::remove(repo / "untracked.txt");
    write_text(repo / "created.txt", "created\n");

    Json changes = driver.ok("history_changes", {{"folder", folder}, {"id", id}});
    EXPECT_EQ(changes.dump(), R"([{"status":"A","path":"created.txt","old_path":null},)"
                              R"({"status":"M","path":"edit.txt","old_path":null},)"
                              R"({"status":"D","path":"untracked.txt","old_path":null}])");
    Json diff = driver.ok("history_diff",
                          {{"folder", folder}, {"id", id}, {"file", "edit.txt"}, {"ignoreWs", false}});
    EXPECT_EQ(diff["base"], "snapshot");
    EXPECT_EQ(diff["rows"][0]["left"]["text"], "one unstaged");
    EXPECT_EQ(diff["rows"][0]["right"]["text"], "edited later");

    EXPECT_EQ(restore(id, nullptr).dump(),
              R"({"reverted":["created.txt","edit.txt","untracked.txt"],"skipped":[]})");
    EXPECT_EQ(read_text(repo / "edit.txt"), "one unstaged\n");
    EXPECT_EQ(read_text(repo / "untracked.txt"), "new\n");
    EXPECT_FALSE(fs::exists(repo / "created.txt"));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"safety", "manual"}));
    EXPECT_EQ(list()[0]["label"], "Before restoring: before");

    EXPECT_EQ(restore(id, nullptr).dump(), R"({"reverted":[],"skipped":[]})");
    EXPECT_EQ(kinds().size(), 2u);
    auto lines = git.log_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.ends_with("INFO  hist  restore: 3 file(s) put back, 0 skipped");
                            }),
              1);
}

TEST_F(HistoryCommands, OldAutomaticSnapshotsArePrunedYetOneBeingRestoredComesBack) {
    driver.ok("history_set_config", {{"enabled", true}, {"keepDays", 1}});
    std::string seed = snapshot("seed")["id"];
    store_git("update-ref refs/snap/000001000000000-auto " + seed);
    store_git("update-ref refs/snap/000001000000000-manual " + seed);
    snapshot("next");
    EXPECT_EQ(kinds(), (std::vector<std::string>{"manual", "manual", "manual"}));
    EXPECT_EQ(store_git("for-each-ref --format='%(refname)' refs/snap/000001000000000-auto"), "");

    // A snapshot that only an old automatic ref names, of content nothing else holds.
    write_text(repo / "edit.txt", "only in the old snapshot\n");
    std::string old = snapshot("old")["id"];
    store_git("update-ref refs/snap/000001000000000-auto " + old);
    store_git("update-ref -d $(git --git-dir='" + store().string() +
              "' for-each-ref --count=1 --sort=-refname --format='%(refname)' refs/snap)");
    write_text(repo / "edit.txt", "now\n");

    EXPECT_EQ(restore(old, Json::array({"edit.txt"})).dump(), R"({"reverted":["edit.txt"],"skipped":[]})");
    EXPECT_EQ(read_text(repo / "edit.txt"), "only in the old snapshot\n");
    Json rows = list();
    EXPECT_EQ(rows[0]["kind"], "safety");
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const Json& row) { return row["id"] == old; }));
    EXPECT_EQ(store_git("for-each-ref refs/hold"), "");
}

TEST_F(HistoryCommands, RestoreTakesPathsLiterallyAndRemovesCreatedFilesAndLinksButNoFolder) {
    write_text(repo / "[x].txt", "bracket\n");
    write_text(repo / "x.txt", "plain x\n");
    std::string id = snapshot("plain")["id"];
    write_text(repo / "[x].txt", "bracket changed\n");
    write_text(repo / "x.txt", "x changed\n");
    EXPECT_EQ(restore(id, Json::array({"[x].txt"})).dump(), R"({"reverted":["[x].txt"],"skipped":[]})");
    EXPECT_EQ(read_text(repo / "[x].txt"), "bracket\n");
    EXPECT_EQ(read_text(repo / "x.txt"), "x changed\n");

    fs::path outside = git.script("outside", "printf 'kept\\n' > target.txt");
    git.output(
        repo, "mkdir nested && cd nested && git init -q && echo n > n.txt && git add -A && git commit -qm n");
    fs::create_symlink(outside / "target.txt", repo / "link");
    Json result = restore(id, nullptr);
    EXPECT_EQ(result["reverted"], Json::array({"link", "x.txt"}));
    EXPECT_EQ(result["skipped"].dump(), R"J([["nested","Is a directory (os error 21)"]])J");
    EXPECT_FALSE(fs::is_symlink(repo / "link"));
    EXPECT_EQ(read_text(outside / "target.txt"), "kept\n");
    EXPECT_EQ(read_text(repo / "nested" / "n.txt"), "n\n");
    EXPECT_EQ(read_text(repo / "x.txt"), "plain x\n");
}

// A crash of the disk or a hand edit of a store's HEAD or config refused every later snapshot of the
// folder: the store's own files are written again, the damaged ones kept, the snapshots stay.
TEST_F(HistoryCommands, ADamagedHeadOrConfigOfAStoreIsWrittenAgain) {
    struct Case {
        std::string file;
        std::optional<std::string> damaged; // none: removed; "FIFO" and "/dev/zero": made one, or a link
        std::string done;                   // what the warning says was done
    };
    const std::string removed = " is not a regular file, removed and written again";
    const std::vector<Case> cases = {
        {"HEAD", "garbage\n", "HEAD kept as HEAD.damaged and written again"},
        {"HEAD", "", "HEAD kept as HEAD.damaged-2 and written again"},
        {"HEAD", std::nullopt, "HEAD missing, written again"},
        {"config", "[[[ no config\n", "config kept as config.damaged and written again"},
        {"HEAD", "FIFO", "HEAD" + removed},
        {"config", "/dev/zero", "config" + removed},
    };
    Json earlier = Json::array({snapshot("first")});
    for (const Case& c : cases) {
        fs::path damaged = store() / c.file;
        if (c.damaged == "FIFO" || c.damaged == "/dev/zero") {
            fs::remove(damaged);
            if (c.damaged == "FIFO")
                ASSERT_EQ(::mkfifo(damaged.c_str(), 0600), 0);
            else
                fs::create_symlink(*c.damaged, damaged);
        } else if (c.damaged) {
            write_text(damaged, *c.damaged);
        } else {
            fs::remove(damaged);
        }
        Json taken = snapshot(c.done);
        earlier.insert(earlier.begin(), taken);
        EXPECT_EQ(list(), earlier) << c.done;
        EXPECT_TRUE(warned(store(), "): " + c.done)) << c.done;
    }
    EXPECT_EQ(read_text(store() / "HEAD.damaged"), "garbage\n");
    EXPECT_EQ(read_text(store() / "config.damaged"), "[[[ no config\n");
    EXPECT_EQ(read_text(store() / "folder.txt"), folder);
}

// A store that git cannot open even so is kept, each time under a name of its own, and a new one
// takes the snapshots.
TEST_F(HistoryCommands, AStoreThatCannotBeMendedIsKeptAsideForANewOne) {
    snapshot("first");
    fs::path first = store();
    for (const char* kept : {".damaged", ".damaged-2"}) {
        fs::remove_all(store() / "objects");
        Json taken = snapshot(std::string("after ") + kept);
        EXPECT_EQ(list(), Json::array({taken}));
        fs::path aside = first.string() + kept;
        EXPECT_TRUE(fs::exists(aside / "refs" / "snap")) << aside;
        EXPECT_TRUE(warned(first, "): kept as " + aside.filename().string() + ", a new store started"))
            << aside;
    }
    EXPECT_EQ(read_text(first / "folder.txt"), folder);
}

bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// As a crash of the whole session would: `root` and every process below it (git among them) are
// killed, and gone, before this returns.
void kill_tree(pid_t root) {
    ::kill(root, SIGSTOP);
    std::vector<pid_t> doomed = {root};
    if (auto list = list_processes())
        for (uint32_t pid : process_descendants(*list, static_cast<uint32_t>(root)))
            doomed.push_back(static_cast<pid_t>(pid));
    for (pid_t pid : doomed)
        ::kill(pid, SIGKILL);
    for (pid_t pid : doomed)
        for (int i = 0; i < 500 && running(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(HistoryCommands, ARestoreKilledAtAnyMomentLosesNoFile) {
    constexpr int files = 200;
    auto path = [](int i) { return "tree/d" + std::to_string(i % 16) + "/f" + std::to_string(i) + ".txt"; };
    auto write_tree = [&](const std::string& version) {
        for (int i = 0; i < files; ++i)
            write_text(repo / path(i), version + " " + std::to_string(i) + "\n");
    };
    write_tree("old");
    std::string id = snapshot("old tree")["id"];
    write_tree("new");
    // One whole restore tells how long the window is that the kills are spread over.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(restore(id, nullptr)["reverted"].size(), size_t(files));
    auto span = std::chrono::steady_clock::now() - started;
    write_tree("new");

    // The victims' private index files may stay behind in a temp folder of their own.
    fs::path victim_tmp = git / "victim-tmp";
    fs::create_directories(victim_tmp);
    std::vector<std::string> victim_env = driver_env();
    victim_env.push_back("TMPDIR=" + victim_tmp.string());
    // A round waits for its victim's start, then on average half a restore before the kill.
    auto probe_started = std::chrono::steady_clock::now();
    DriverProcess(victim_env).ready();
    auto round_cost = std::chrono::steady_clock::now() - probe_started + span / 2;
    // Kills spread over the whole restore, as many rounds as fit in about half a minute: a loaded
    // machine's starts and restores are longer, and its kills fewer.
    const int kills = std::clamp(static_cast<int>(std::chrono::seconds(30) / round_cost), 10, 30);
    for (int round = 0; round < kills; ++round) {
        DriverProcess victim(victim_env);
        victim.ready();
        victim.post("history_restore", {{"folder", folder}, {"id", id}});
        std::this_thread::sleep_for(span * round / kills);
        kill_tree(victim.pid());
        for (int i = 0; i < files; ++i) {
            std::string text = read_text(repo / path(i));
            std::string index = " " + std::to_string(i) + "\n";
            ASSERT_TRUE(text == "old" + index || text == "new" + index)
                << "round " << round << ": " << path(i) << " holds \"" << text << "\"";
            if (text != "new" + index)
                write_text(repo / path(i), "new" + index); // the next round starts from the new tree
        }
    }
    // Started again after all those crashes, the program still puts every file back.
    DriverProcess again(victim_env);
    Json reverted = again.ok("history_restore", {{"folder", folder}, {"id", id}})["reverted"];
    EXPECT_EQ(std::count_if(reverted.begin(), reverted.end(),
                            [](const Json& path) { return path.get<std::string>().starts_with("tree/"); }),
              files);
}

TEST_F(HistoryCommands, DeletedOrUnknownSnapshotsAndFoldersWithoutAStore) {
    EXPECT_EQ(list(), Json::array());
    EXPECT_TRUE(fs::is_empty(data / "history"));
    std::string id = snapshot("to delete")["id"];
    Json args = {{"folder", folder}, {"id", id}};
    EXPECT_EQ(driver.ok("history_delete", args), nullptr);
    for (const char* command : {"history_delete", "history_changes", "history_restore"})
        EXPECT_EQ(driver.error(command, args), "that snapshot no longer exists - refresh") << command;
    EXPECT_EQ(driver.error("history_diff",
                           {{"folder", folder}, {"id", id}, {"file", "edit.txt"}, {"ignoreWs", true}}),
              "that snapshot no longer exists - refresh");
    EXPECT_EQ(list(), Json::array());
}

// A folder whose git waits (a FIFO .gitignore that nothing writes to) holds up its own store only:
// another folder's history goes on beside it, and the waiting snapshot ends once the FIFO is opened.
TEST_F(HistoryCommands, AFolderWhoseGitWaitsHoldsUpNoOtherFolder) {
    fs::path waiting =
        git.script("waiting", "git init -q && echo a > a.txt && mkdir sub && mkfifo sub/.gitignore");
    long held = driver.post("history_snapshot", {{"folder", waiting.string()}, {"label", "held"}});
    // git takes the store's index lock before it walks the folder, where it meets the FIFO.
    auto in_add = [&] {
        for (const auto& entry : fs::directory_iterator(data / "history"))
            if (entry.path().filename().string().starts_with("waiting-") &&
                fs::exists(entry.path() / "index.lock"))
                return true;
        return false;
    };
    for (int i = 0; i < 2000 && !(fs::exists(data / "history") && in_add()); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(in_add());

    EXPECT_EQ(snapshot("beside")["label"], "beside");
    EXPECT_EQ(list().size(), 1u);

    int fifo = ::open((waiting / "sub" / ".gitignore").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ::close(fifo);
    EXPECT_TRUE(driver.answer(held, 60s).contains("ok"));
}

// A store file that is a FIFO or a link to a device (a ref, HEAD, config, packed-refs, an object)
// makes no history command wait, and a store that cannot be read is never listed as one without
// snapshots.
TEST_F(HistoryCommands, AStoreFileThatIsNotARegularFileIsAnErrorAtOnce) {
    struct Case {
        const char* name;
        const char* script; // run in the store; $R is the snapshot's ref file, $O its commit's object
        const char* file;   // the file the error names
    } cases[] = {
        {"HEAD FIFO", "rm HEAD && mkfifo HEAD", "HEAD"},
        {"config FIFO", "rm config && mkfifo config", "config"},
        {"packed-refs FIFO", "mkfifo packed-refs", "packed-refs"},
        {"packed-refs link to /dev/zero", "ln -s /dev/zero packed-refs", "packed-refs"},
        {"ref FIFO", "rm $R && mkfifo $R", "refs/snap/"},
        {"ref link to /dev/zero", "rm $R && ln -s /dev/zero $R", "refs/snap/"},
        {"object FIFO", "rm -f $O && mkfifo $O", "objects/"},
    };
    int at = 0;
    for (const Case& c : cases) {
        std::string name = "folder" + std::to_string(at++);
        fs::path folder = git.script(name, "printf 'one\\n' > a.txt\n");
        Json made = driver.ok("history_snapshot", {{"folder", folder.string()}, {"label", c.name}});
        fs::path store;
        for (const auto& entry : fs::directory_iterator(data / "history"))
            if (fs::exists(entry.path() / "folder.txt") &&
                read_text(entry.path() / "folder.txt") == folder.string())
                store = entry.path();
        ASSERT_FALSE(store.empty()) << c.name;
        std::string commit = made["id"];
        std::string ref = git.output(store, "ls refs/snap/*");
        std::string object = "objects/" + commit.substr(0, 2) + "/" + commit.substr(2);
        ASSERT_EQ(
            run_shell("cd '" + store.string() + "' && R='" + ref + "' O='" + object + "' && " + c.script), 0)
            << c.name;
        std::string error = driver.error("history_list", {{"folder", folder.string()}});
        EXPECT_TRUE(error.starts_with("the folder's snapshot store cannot be read: "))
            << c.name << ": " << error;
        EXPECT_NE(error.find((store / c.file).string()), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find("so git is not run on the git folder " + store.string()), std::string::npos)
            << error;
        // A snapshot answers at once too: the store is mended, or kept aside for a new one.
        Json again = driver.call("history_snapshot", {{"folder", folder.string()}, {"label", "again"}});
        EXPECT_TRUE(again.contains("ok")) << c.name << ": no answer";
        EXPECT_TRUE(driver.call("history_list", {{"folder", folder.string()}}).contains("ok")) << c.name;
    }
}

} // namespace
