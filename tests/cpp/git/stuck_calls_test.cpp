// Repositories that make git wait for ever: a FIFO where git opens a file by name in the work tree
// (one in the git folder is refused before git starts). Such a call ends within the read deadline
// with an error naming the repository, and however many calls wait on hostile repositories, the
// commands on anything else answer.
#include "git_sandbox.hpp"
#include "support/children.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Short, so that what is stuck ends soon; a sound read of these small repositories takes
// milliseconds.
const char* short_reads = "TB_TEST_GIT_READ_MS=3000";

const std::string committed = "git init -q && echo hello > a.txt && mkdir sub && echo x > sub/b.txt && git "
                              "add . && git commit -qm one\n";

struct Hostile {
    const char* name;
    const char* fifo; // in the work tree, made after the commit
    const char* command;
    const char* folder_key;
};

const Hostile hostile[] = {
    {"attributes", ".gitattributes", "code_grep", "root"},
    {"nested-attributes", "sub/.gitattributes", "work_status", "repo"},
    {"ignore", ".gitignore", "work_status", "repo"},
    {"nested-ignore", "sub/.gitignore", "history_snapshot", "folder"},
};

Json args_for(const Hostile& place, const fs::path& folder) {
    Json args = {{place.folder_key, folder.string()}};
    if (std::string_view(place.command) == "code_grep")
        args.update({{"text", "hello"}, {"regex", false}, {"case", false}, {"word", false}});
    if (std::string_view(place.command) == "history_snapshot")
        args["label"] = "by hand";
    return args;
}

void expect_ended_naming(const Json& answer, const fs::path& folder, const std::string& what) {
    ASSERT_EQ(answer.value("ok", true), false) << what << ": " << answer.dump();
    std::string error = answer["error"];
    EXPECT_NE(error.find(" in " + folder.string() + " did not finish within "), std::string::npos)
        << what << ": " << error;
}

class StuckCalls : public ::testing::Test {
protected:
    GitSandbox git;
    std::vector<std::string> env = [this] {
        auto entries = git.env();
        entries.push_back(short_reads);
        return entries;
    }();

    fs::path make(const Hostile& place) {
        return git.script(place.name, committed + "rm -f " + place.fifo + " && mkfifo " + place.fifo + "\n");
    }
};

TEST_F(StuckCalls, AFifoGitOpensInTheWorkTreeEndsTheCallNamingTheRepository) {
    DriverProcess driver(env);
    std::vector<fs::path> folders;
    std::vector<long> posted;
    for (const Hostile& place : hostile) {
        folders.push_back(make(place));
        posted.push_back(driver.post(place.command, args_for(place, folders.back())));
    }
    Json roots = Json::array();
    for (const fs::path& folder : folders)
        roots.push_back(folder.string());
    long listed = driver.post("git_repos", {{"roots", roots}});
    for (size_t i = 0; i < posted.size(); ++i)
        expect_ended_naming(driver.answer(posted[i], 60s), folders[i], hostile[i].name);
    Json rows = driver.answer(listed, 60s);
    EXPECT_EQ(rows.value("result", Json()).size(), std::size(hostile)) << rows.dump();

    // The git that was ended left no lock behind, in the repository or in the snapshot store: once
    // the FIFO is gone, the same call answers.
    for (size_t i = 0; i < std::size(hostile); ++i) {
        EXPECT_FALSE(fs::exists(folders[i] / ".git" / "index.lock")) << hostile[i].name;
        fs::remove(folders[i] / hostile[i].fifo);
        Json again = driver.call(hostile[i].command, args_for(hostile[i], folders[i]), 60s);
        EXPECT_EQ(again.value("ok", false), true) << hostile[i].name << ": " << again.dump();
    }
}

// Twelve calls wait on four hostile repositories, more than the command pool has threads.
TEST_F(StuckCalls, CallsStuckOnHostileRepositoriesHoldOneGitEachWhileTheRestAnswer) {
    DriverProcess driver(env);
    fs::path sound = git.script("sound", committed);
    std::vector<fs::path> folders;
    for (const Hostile& place : hostile)
        folders.push_back(make(place));
    struct Stuck {
        long id;
        size_t place;
    };
    std::vector<Stuck> stuck;
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(hostile); ++i)
            stuck.push_back({driver.post(hostile[i].command, args_for(hostile[i], folders[i])), i});

    EXPECT_EQ(driver.call("app_info", {}, 20s).value("ok", false), true);
    EXPECT_EQ(driver.call("store_save", {{"value", {{"n", 1}}}}, 20s).value("ok", false), true);
    Json log = driver.call("git_log", {{"path", sound.string()}}, 20s);
    ASSERT_EQ(log.value("ok", false), true) << log.dump();
    EXPECT_EQ(log["result"].size(), 1u);
    // Each repository's calls wait one after another, on one git.
    EXPECT_LE(running_children(driver.pid(), "git"), std::size(hostile));

    for (const Stuck& call : stuck)
        expect_ended_naming(driver.answer(call.id, 120s), folders[call.place], hostile[call.place].name);
    EXPECT_EQ(driver.finish(), 0);
}

// Files git reads whole wherever its configuration or state names them, not where it opens a file by
// name: a link to /dev/zero there ends the call by git's memory bound, or by the look at the git
// folder before git starts, long before the deadline, which is set far off here.
TEST(GitReads, FilesNamedByConfigurationOrStateNeitherSwellGitNorWaitForTheDeadline) {
    GitSandbox git;
    auto env = git.env();
    env.insert(env.end(), {"TB_TEST_GIT_READ_MS=120000", "TB_TEST_GIT_MEMORY_MB=256"});
    struct Named {
        const char* name;
        const char* script;
        const char* command;
        const char* error; // a piece of it
    };
    const Named named[] = {
        {"attributes-file", "git config core.attributesFile /dev/zero", "work_status", "Out of memory"},
        {"alternates",
         "mkdir -p ../alt/objects/info && ln -s /dev/zero ../alt/objects/info/alternates && "
         "echo \"$PWD/../alt/objects\" > .git/objects/info/alternates",
         "git_log", "Out of memory"},
        {"rebase",
         "mkdir .git/rebase-merge && echo x > .git/rebase-merge/interactive && "
         "ln -s /dev/zero .git/rebase-merge/head-name",
         "work_status", "head-name is not a regular file"},
        {"picks", "mkdir .git/sequencer && mkfifo .git/sequencer/todo", "work_status",
         "todo is not a regular file"},
    };
    DriverProcess driver(env);
    std::vector<long> posted;
    for (const Named& place : named) {
        fs::path repo = git.script(place.name, committed + place.script + "\n");
        std::string key = std::string_view(place.command) == "git_log" ? "path" : "repo";
        posted.push_back(driver.post(place.command, {{key, repo.string()}}));
    }
    for (size_t i = 0; i < std::size(named); ++i) {
        Json answer = driver.answer(posted[i], 60s);
        ASSERT_EQ(answer.value("ok", true), false) << named[i].name << ": " << answer.dump();
        EXPECT_NE(answer["error"].get<std::string>().find(named[i].error), std::string::npos)
            << named[i].name << ": " << answer["error"];
    }
    EXPECT_EQ(driver.finish(), 0);
}

} // namespace
