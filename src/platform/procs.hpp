#pragma once

#include "core/result.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The system's processes as /proc shows them, and the ending of whole process trees.

struct ProcessEntry {
    uint32_t pid = 0;
    uint32_t parent = 0;      // 0 when /proc gives none
    std::string command_line; // the arguments with blanks for the NULs between them; empty when none
};

// Every process, in /proc's order. The error is the system's reason.
Result<std::vector<ProcessEntry>> list_processes();

// The descendants of `root` in `list`, depth first (a stack started with `root`; the children of a
// popped id in list order), `root` itself never among them.
std::vector<uint32_t> process_descendants(const std::vector<ProcessEntry>& list, uint32_t root);

// What ending a tree reaches: `root`, its descendants and, with an `adopted_tag` ("NAME=value"),
// the orphans this application adopted whose environment holds that entry, with theirs. Descendants
// that left the root's group or session are found all the same.
// `root_start` is the root's start time as `process_start_time` read it while the root was surely
// that process (a child not yet waited for): once the root has ended, its pid may belong to another
// program, which is then never signalled, nor its children.
struct ProcessTree {
    pid_t root = -1;
    std::string adopted_tag;
    std::optional<uint64_t> root_start;
};

// When `pid` began, in clock ticks after boot: it tells a process from a later one with its pid. None
// when there is no such process.
std::optional<uint64_t> process_start_time(pid_t pid);
// True when the environment of `pid` holds `entry` ("NAME=value"); false when it cannot be read.
bool process_environment_holds(pid_t pid, std::string_view entry);

// SIGTERM to the whole tree, SIGKILL after `grace` to what is left, forks found again in /proc on the
// way; waits at most a second more. True once the root has gone (a zombie counts as gone).
bool end_process_tree(const ProcessTree& tree, std::chrono::milliseconds grace);

// Makes this process the reaper of its descendants' orphans (PR_SET_CHILD_SUBREAPER), so a tree stays
// in reach after a middle process ends, and starts the thread "reaper" that reaps orphans which end.
Result<void> become_child_subreaper();

// A child of ours that nobody waits for (an opened file's application, an editor), kept with an
// OwnChildGuard: the "reaper" thread collects it once it has ended, within a tick of five seconds.
void reap_when_ended(pid_t pid);

// Children that a thread of ours waits for by itself, which the reaper leaves alone: hold a guard from
// before the fork until `keep(pid)`; after waiting, `own_child_reaped(pid)`.
class OwnChildGuard {
public:
    OwnChildGuard();
    void keep(pid_t pid);

private:
    std::unique_lock<std::mutex> lock_;
};
void own_child_reaped(pid_t pid);
