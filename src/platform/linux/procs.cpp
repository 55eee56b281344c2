#include "platform/procs.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/threads.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <optional>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

using namespace std::chrono_literals;

constexpr auto poll_interval = 20ms;
constexpr auto after_kill_wait = 1000ms;
constexpr auto reaper_interval = 5s;

// What one line of /proc/<pid>/stat says about a process.
struct ProcStat {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
    char state = '?';
    uint64_t start = 0; // clock ticks after boot: tells a process from a later one with its pid
};

// A file of /proc: its size reads as 0, so it is read to its end, within what a command line or an
// environment can hold.
std::optional<std::string> read_small_file(const std::string& path) {
    constexpr size_t proc_file_limit = 4 << 20;
    size_t size = 0;
    auto text = read_file_limited(path, proc_file_limit, size);
    if (!text || !*text)
        return std::nullopt;
    return std::move(**text);
}

std::optional<ProcStat> read_stat(pid_t pid) {
    auto line = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    if (!line)
        return std::nullopt;
    // The command name sits in parentheses and may hold blanks and ")" itself.
    size_t close = line->rfind(')');
    if (close == std::string::npos || close + 2 >= line->size())
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = std::string_view(*line).substr(close + 2);
    while (!rest.empty() && fields.size() < 20) {
        size_t blank = rest.find(' ');
        fields.push_back(rest.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    if (fields.size() < 20 || fields[0].empty())
        return std::nullopt;
    ProcStat stat;
    stat.pid = pid;
    stat.state = fields[0][0];
    try {
        stat.parent = static_cast<pid_t>(std::stol(std::string(fields[1])));
        stat.session = static_cast<pid_t>(std::stol(std::string(fields[3])));
        stat.start = std::stoull(std::string(fields[19]));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return stat;
}

std::optional<pid_t> pid_of_name(const char* name) {
    if (!*name)
        return std::nullopt;
    pid_t pid = 0;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

Result<std::vector<pid_t>> proc_pids() {
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return fail(os_error(errno));
    std::vector<pid_t> pids;
    while (dirent* entry = ::readdir(folder))
        if (auto pid = pid_of_name(entry->d_name))
            pids.push_back(*pid);
    ::closedir(folder);
    return pids;
}

std::vector<ProcStat> read_all_stats() {
    std::vector<ProcStat> stats;
    auto pids = proc_pids();
    if (!pids)
        return stats;
    for (pid_t pid : *pids)
        if (auto stat = read_stat(pid))
            stats.push_back(*stat);
    return stats;
}

std::mutex& own_children_lock() {
    static std::mutex lock;
    return lock;
}

std::unordered_set<pid_t>& own_children() {
    static std::unordered_set<pid_t> pids;
    return pids;
}

bool is_adopted_zombie(const ProcStat& stat, pid_t self, pid_t own_session) {
    return stat.parent == self && stat.state == 'Z' && stat.session != own_session;
}

// Zombie children of ours from another session that no thread of ours waits for: orphans adopted from
// the consoles and what they started. Children in our own session are left to their starters.
// The walk of /proc runs before the lock that every console start waits for; under it each zombie
// found is looked at again, as its pid may have been reaped and given to a new child meanwhile.
void reap_adopted_orphans() {
    pid_t self = ::getpid();
    pid_t own_session = ::getsid(0);
    std::vector<ProcStat> zombies;
    for (const ProcStat& stat : read_all_stats())
        if (is_adopted_zombie(stat, self, own_session))
            zombies.push_back(stat);
    if (zombies.empty())
        return;
    std::lock_guard guard(own_children_lock());
    for (const ProcStat& zombie : zombies) {
        if (own_children().contains(zombie.pid))
            continue;
        auto now = read_stat(zombie.pid);
        if (now && now->start == zombie.start && is_adopted_zombie(*now, self, own_session))
            (void)::waitpid(zombie.pid, nullptr, WNOHANG);
    }
}

// The processes of one tree, each with its start time, so that a pid taken over by a later process is
// never signalled.
class TreeMembers {
public:
    explicit TreeMembers(const ProcessTree& tree) : tree_(tree) {}

    // Adds what the tree holds now: the root, descendants of members, adopted orphans with the tag.
    // Only members still the process they were when taken have their children taken: the pid of one
    // that ended may belong to another program by now.
    void grow(const std::vector<ProcStat>& stats) {
        std::unordered_map<pid_t, std::vector<const ProcStat*>> children;
        std::vector<pid_t> stack;
        pid_t self = ::getpid();
        for (const ProcStat& stat : stats) {
            children[stat.parent].push_back(&stat);
            if (stat.pid == tree_.root && !members_.contains(stat.pid) && is_the_root(stat))
                take(stat, stack);
            else if (!tree_.adopted_tag.empty() && stat.parent == self && !members_.contains(stat.pid) &&
                     process_environment_holds(stat.pid, tree_.adopted_tag))
                take(stat, stack);
        }
        for (pid_t pid : alive(stats))
            stack.push_back(pid);
        while (!stack.empty()) {
            pid_t pid = stack.back();
            stack.pop_back();
            for (const ProcStat* child : children[pid])
                if (!members_.contains(child->pid))
                    take(*child, stack);
        }
    }

    // Members still alive in `stats` (zombies have ended).
    std::vector<pid_t> alive(const std::vector<ProcStat>& stats) const {
        std::vector<pid_t> pids;
        for (const ProcStat& stat : stats) {
            auto found = members_.find(stat.pid);
            if (found != members_.end() && found->second == stat.start && stat.state != 'Z' &&
                stat.state != 'X')
                pids.push_back(stat.pid);
        }
        return pids;
    }

    bool root_alive(const std::vector<ProcStat>& stats) const {
        auto pids = alive(stats);
        return std::find(pids.begin(), pids.end(), tree_.root) != pids.end();
    }

    // Signals each live member once per signal.
    void signal_all(const std::vector<ProcStat>& stats, int signal) {
        for (pid_t pid : alive(stats))
            if (sent_[signal].insert(pid).second)
                (void)::kill(pid, signal);
    }

private:
    bool is_the_root(const ProcStat& stat) const {
        return !tree_.root_start || stat.start == *tree_.root_start;
    }

    void take(const ProcStat& stat, std::vector<pid_t>& stack) {
        members_[stat.pid] = stat.start;
        stack.push_back(stat.pid);
    }

    const ProcessTree& tree_;
    std::unordered_map<pid_t, uint64_t> members_;
    std::unordered_map<int, std::unordered_set<pid_t>> sent_;
};

// Grows and signals the tree until nothing of it is alive or the time is up. True when nothing is.
bool signal_until_gone(TreeMembers& members, int signal, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto stats = read_all_stats();
        members.grow(stats);
        members.signal_all(stats, signal);
        if (members.alive(stats).empty())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(poll_interval);
    }
}

} // namespace

bool process_environment_holds(pid_t pid, std::string_view entry) {
    auto environ = read_small_file("/proc/" + std::to_string(pid) + "/environ");
    if (!environ)
        return false;
    std::string_view rest = *environ;
    while (!rest.empty()) {
        size_t end = rest.find('\0');
        if (rest.substr(0, end) == entry)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

std::optional<uint64_t> process_start_time(pid_t pid) {
    auto stat = read_stat(pid);
    return stat ? std::optional(stat->start) : std::nullopt;
}

Result<std::vector<ProcessEntry>> list_processes() {
    std::vector<pid_t> pids = TRY(proc_pids());
    std::vector<ProcessEntry> list;
    list.reserve(pids.size());
    for (pid_t pid : pids) {
        auto stat = read_stat(pid);
        if (!stat)
            continue; // ended while we read
        ProcessEntry entry;
        entry.pid = static_cast<uint32_t>(pid);
        entry.parent = static_cast<uint32_t>(std::max<pid_t>(stat->parent, 0));
        if (auto arguments = read_small_file("/proc/" + std::to_string(pid) + "/cmdline")) {
            while (!arguments->empty() && arguments->back() == '\0')
                arguments->pop_back();
            std::replace(arguments->begin(), arguments->end(), '\0', ' ');
            entry.command_line = std::move(*arguments);
        }
        list.push_back(std::move(entry));
    }
    return list;
}

std::vector<uint32_t> process_descendants(const std::vector<ProcessEntry>& list, uint32_t root) {
    std::vector<uint32_t> taken;
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> stack{root};
    while (!stack.empty()) {
        uint32_t id = stack.back();
        stack.pop_back();
        for (const ProcessEntry& entry : list) {
            if (entry.parent != id || entry.pid == id || entry.pid == root || seen.contains(entry.pid))
                continue;
            seen.insert(entry.pid);
            taken.push_back(entry.pid);
            stack.push_back(entry.pid);
        }
    }
    return taken;
}

bool end_process_tree(const ProcessTree& tree, std::chrono::milliseconds grace) {
    TreeMembers members(tree);
    auto now = std::chrono::steady_clock::now();
    if (!signal_until_gone(members, SIGTERM, now + grace))
        signal_until_gone(members, SIGKILL, std::chrono::steady_clock::now() + after_kill_wait);
    reap_adopted_orphans();
    return !members.root_alive(read_all_stats());
}

namespace {

std::mutex& unwaited_lock() {
    static std::mutex lock;
    return lock;
}

std::vector<pid_t>& unwaited_children() {
    static std::vector<pid_t> pids;
    return pids;
}

void reap_unwaited_children() {
    std::lock_guard guard(unwaited_lock());
    std::erase_if(unwaited_children(), [](pid_t pid) {
        if (::waitpid(pid, nullptr, WNOHANG) == 0)
            return false;
        own_child_reaped(pid);
        return true;
    });
}

Result<void> start_reaper() {
    static std::once_flag reaper_started;
    static std::optional<std::string> error;
    std::call_once(reaper_started, [] {
        auto started = start_detached_thread("reaper", [] {
            for (;;) {
                std::this_thread::sleep_for(reaper_interval);
                reap_unwaited_children();
                reap_adopted_orphans();
            }
        });
        if (!started)
            error = started.error();
    });
    if (error)
        return fail(*error);
    return {};
}

} // namespace

Result<void> become_child_subreaper() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        return fail(os_error(errno));
    return start_reaper();
}

void reap_when_ended(pid_t pid) {
    {
        std::lock_guard guard(unwaited_lock());
        unwaited_children().push_back(pid);
    }
    if (auto started = start_reaper(); !started)
        log_warn("no reaper thread: process " + std::to_string(pid) +
                 " stays a zombie once it ends: " + started.error());
}

OwnChildGuard::OwnChildGuard() : lock_(own_children_lock()) {}

void OwnChildGuard::keep(pid_t pid) { own_children().insert(pid); }

void own_child_reaped(pid_t pid) {
    std::lock_guard guard(own_children_lock());
    own_children().erase(pid);
}
