#include "platform/procs.hpp"

#include "core/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// Processes running `command` that have not ended (zombies are ended), with their parents; with a
// `tag`, only those whose environment holds it (other programs on the machine may run the command).
std::vector<ProcessEntry> running(const std::string& command, std::string_view tag = {}) {
    std::vector<ProcessEntry> found;
    auto list = list_processes();
    for (const ProcessEntry& entry : list.value()) {
        std::ifstream stat("/proc/" + std::to_string(entry.pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        bool zombie = close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
        if (entry.command_line == command && !zombie &&
            (tag.empty() || process_environment_holds(static_cast<pid_t>(entry.pid), tag)))
            found.push_back(entry);
    }
    return found;
}

bool exists(uint32_t pid) { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0; }

pid_t start(const std::string& script, std::vector<std::string> env = {}) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", script};
    if (!env.empty()) {
        options.env = current_environment();
        for (auto& entry : env)
            options.env->push_back(entry);
    }
    return spawn_process(options).value().pid;
}

} // namespace

TEST(Procs, TheListGivesParentsAndCommandLinesWithBlanksForTheNuls) {
    pid_t child = start("exec sleep 30.25");
    ASSERT_TRUE(wait_until([] { return !running("sleep 30.25").empty(); }));
    auto found = running("sleep 30.25");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, static_cast<uint32_t>(child));
    EXPECT_EQ(found[0].parent, static_cast<uint32_t>(::getpid()));
    ::kill(child, SIGKILL);
    wait_process(child);
}

TEST(Procs, DescendantsComeDepthFirstInListOrderWithoutTheRoot) {
    std::vector<ProcessEntry> list = {{2, 1, ""}, {3, 2, ""}, {4, 1, ""}, {5, 3, ""}, {1, 1, ""}, {6, 9, ""}};
    EXPECT_EQ(process_descendants(list, 1), (std::vector<uint32_t>{2, 4, 3, 5}));
    EXPECT_EQ(process_descendants(list, 3), (std::vector<uint32_t>{5}));
    EXPECT_TRUE(process_descendants(list, 7).empty());
}

// A middle process that ended hands its orphan to us; only the tag in its environment still ties the
// orphan to the tree. A loop that ignores SIGTERM and forks on needs the SIGKILL and a fresh look.
TEST(Procs, EndingATreeReachesAdoptedOrphansAndWhatIgnoresTheTerm) {
    ASSERT_TRUE(become_child_subreaper());
    pid_t root = start("(setsid sleep 1000.5 &); trap '' TERM; while :; do sleep 0.05; done", {"TB_TREE=t1"});
    ASSERT_TRUE(wait_until([] { return !running("sleep 1000.5").empty(); }));
    uint32_t orphan = running("sleep 1000.5")[0].pid;
    EXPECT_EQ(running("sleep 1000.5")[0].parent, static_cast<uint32_t>(::getpid())) << "adopted";
    ASSERT_TRUE(wait_until([] { return !running("sleep 0.05", "TB_TREE=t1").empty(); }));

    auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(end_process_tree({root, "TB_TREE=t1", process_start_time(root)}, 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms) << "the root ignored the SIGTERM";
    wait_process(root);
    EXPECT_TRUE(running("sleep 1000.5").empty());
    EXPECT_TRUE(running("sleep 0.05", "TB_TREE=t1").empty());
    EXPECT_FALSE(exists(orphan)) << "the ended orphan is reaped, not left a zombie";
}

TEST(Procs, ATreeWithoutTheTagKeepsOtherOrphans) {
    ASSERT_TRUE(become_child_subreaper());
    pid_t other = start("(setsid sleep 1000.75 &)", {"TB_TREE=other"});
    wait_process(other);
    ASSERT_TRUE(wait_until([] { return !running("sleep 1000.75").empty(); }));
    pid_t root = start("exec sleep 1000.25", {"TB_TREE=t2"});
    ASSERT_TRUE(wait_until([] { return !running("sleep 1000.25").empty(); }));
    EXPECT_TRUE(end_process_tree({root, "TB_TREE=t2", process_start_time(root)}, 2s));
    wait_process(root);
    ASSERT_EQ(running("sleep 1000.75").size(), 1u);
    auto kept = static_cast<pid_t>(running("sleep 1000.75")[0].pid);
    auto kept_start = process_start_time(kept);
    EXPECT_TRUE(end_process_tree({kept, "", kept_start}, 2s));
    EXPECT_TRUE(end_process_tree({kept, "", kept_start}, 2s)) << "a root that has gone is gone";
}

// The root ended long ago and its pid went to another program: neither that program nor its
// children are signalled.
TEST(Procs, ARootWhosePidNowBelongsToAnotherProgramEndsNothing) {
    pid_t later = start("sleep 1000.9 & wait");
    ASSERT_TRUE(wait_until([] { return !running("sleep 1000.9").empty(); }));
    auto later_start = process_start_time(later);
    ASSERT_TRUE(later_start);
    EXPECT_TRUE(end_process_tree({later, "", *later_start + 1}, 300ms)) << "nothing of the tree is left";
    EXPECT_EQ(running("sleep 1000.9").size(), 1u);
    EXPECT_TRUE(exists(static_cast<uint32_t>(later)));

    EXPECT_TRUE(end_process_tree({later, "", later_start}, 2s));
    wait_process(later);
    EXPECT_TRUE(running("sleep 1000.9").empty());
}

// A child in a session of its own that a thread of ours waits for is no orphan: reaping the
// orphans while it is a zombie leaves its exit status to that thread.
TEST(Procs, ReapingOrphansLeavesAKeptChildToItsWaiter) {
    ASSERT_TRUE(become_child_subreaper());
    pid_t kept;
    {
        OwnChildGuard guard;
        SpawnOptions options;
        options.argv = {"/bin/sh", "-c", "exit 7"};
        options.new_session = true;
        kept = spawn_process(options).value().pid;
        guard.keep(kept);
    }
    ASSERT_TRUE(wait_until([&] {
        std::ifstream stat("/proc/" + std::to_string(kept) + "/stat");
        std::string line;
        std::getline(stat, line);
        return line.find(") Z ") != std::string::npos;
    }));
    // Ending a tree reaps the orphans on its way out; this one's root has ended already.
    EXPECT_TRUE(end_process_tree({kept, "", process_start_time(kept)}, 100ms));
    EXPECT_EQ(wait_process(kept).code, 7);
    own_child_reaped(kept);
}
