/*
 * Serves the output of a session's background shells and ends their processes. Both jobs check the
 * task id and look the shell up through find_background_shell, which fills the cache from the
 * transcript on a miss. shell_log then returns a window of the output file, while shell_stop finds
 * the console's pid and stop_background_shell matches that process's descendants against the
 * recorded command. One process list, taken before the first task, serves the entire stop request.
 */
#include "sessions/shells.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "platform/procs.hpp"
#include "sessions/consoles.hpp"
#include "transcripts/digest_text.hpp"
#include "transcripts/shell_cache.hpp"
#include "transcripts/transcript.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t tail_window = 262144;    // 256 KiB
constexpr uint64_t follow_window = 1048576; // 1 MiB
constexpr auto stop_grace = std::chrono::seconds(2);

// The output file must be `tasks/<task>.output`: anything else is not where Claude said it writes.
bool is_task_output(const std::string& output, const std::string& task) {
    size_t slash = output.rfind('/');
    if (slash == std::string::npos || output.substr(slash + 1) != task + ".output")
        return false;
    std::string folder = output.substr(0, slash);
    size_t before = folder.rfind('/');
    // The whole last folder name must match: `/x/mytasks/b1.output` is refused. Without a second
    // slash the folder part is compared as it is, so `tasks/b1.output` passes.
    return (before == std::string::npos ? folder : folder.substr(before + 1)) == "tasks";
}

Json log_chunk(const std::string& bytes, uint64_t from, uint64_t size, bool cut, bool missing) {
    return Json{
        {"data", base64_encode(bytes)}, {"from", from}, {"size", size}, {"cut", cut}, {"missing", missing}};
}

// Reads on until `limit` bytes are in or the file ends, since one pread may give less than asked.
// The offset follows from the bytes collected so far, so a retry after EINTR repeats the same
// read, and a file that has shrunk gives a shorter result instead of an error.
Result<std::string> read_window(int fd, uint64_t start, uint64_t limit) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, limit - bytes.size()));
        ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(start + bytes.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(os_error(errno));
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

Json stop_row(const std::string& task, bool ok, const std::string& message) {
    return Json{{"task", task}, {"ok", ok}, {"message", message}};
}

// Returns the reason as text, empty on success. Nothing is ended unless exactly one matching
// process tree lies below the console.
std::string stop_one(const std::string& session, const std::string& task,
                     const std::vector<ProcessEntry>& list, uint32_t console_pid, bool& ok) {
    ok = false;
    if (!is_task_id(task))
        return "not a background shell";
    auto shell = find_background_shell(session, task);
    if (!shell)
        return "this session has no such background shell";
    std::vector<const ProcessEntry*> kept;
    std::unordered_set<uint32_t> kept_ids;
    for (uint32_t pid : process_descendants(list, console_pid)) {
        auto entry =
            std::find_if(list.begin(), list.end(), [pid](const ProcessEntry& e) { return e.pid == pid; });
        if (entry != list.end() && shell_process_filter(*entry, task, shell->command)) {
            kept.push_back(&*entry);
            kept_ids.insert(pid);
        }
    }
    std::vector<uint32_t> roots;
    // A match whose parent also matches belongs to the parent's tree. With wrapper 100 and its
    // matching child 101, only 100 is a root; a matching 300 under an unmatched parent would be a
    // second one.
    for (const ProcessEntry* entry : kept)
        if (!kept_ids.contains(entry->parent))
            roots.push_back(entry->pid);
    if (roots.empty())
        return "this command is not running any more";
    if (roots.size() > 1)
        return "Claude is running this same command more than once; stop it in the console";
    auto root = static_cast<pid_t>(roots[0]);
    ok = end_process_tree({root, "", process_start_time(root)}, stop_grace);
    return ok ? "" : "the command did not end";
}

} // namespace

std::optional<BackgroundShell> find_background_shell(const std::string& session, const std::string& task) {
    if (auto cached = background_shell_cache_get(session, task))
        return cached;
    auto transcript = find_transcript(claude_projects_dir(), session);
    if (!transcript)
        return std::nullopt;
    {
        // The scope ends `held` before the last lookup, which like the first is made without it. A
        // task that the fresh digest does not list still gives none.
        auto held = background_shell_cache_lock();
        background_shell_cache_put_locked(held, session, digest_transcript(*transcript).shells);
    }
    return background_shell_cache_get(session, task);
}

Result<Json> shell_log(const std::string& session, const std::string& task, std::optional<uint64_t> from) {
    if (!is_task_id(task))
        return fail("not a background shell");
    auto shell = find_background_shell(session, task);
    if (!shell)
        return fail("this session has no such background shell");
    if (!is_task_output(shell->output, task))
        return fail("Claude did not say where this command writes its output");
    auto file = OutsideFile::open(shell->output);
    if (!file && file.error() == OutsideFile::not_regular)
        return fail(shell->output + " is not a regular file, so its output is not read");
    // Other open failures are a normal answer, not an error: empty data with `missing` set.
    if (!file)
        return log_chunk("", 0, 0, false, true);
    uint64_t size = file->size();
    // For a file of 1,000,000 bytes, `from` 900,000 reads on from there. Without `from`, or with
    // one beyond the size because the file became shorter, reading starts at 1,000,000 - 262,144 =
    // 737,856. A `from` equal to the size still follows and may give no bytes. The data can reach
    // past `size` when the file grows after the size was taken.
    bool follow = from && *from <= size;
    uint64_t start = follow ? *from : (size >= tail_window ? size - tail_window : 0);
    auto bytes = read_window(file->fd(), start, follow ? follow_window : tail_window);
    if (!bytes)
        return fail(bytes.error());
    return log_chunk(*bytes, start, size, !from && start != 0, false);
}

Result<Json> shell_stop(PtySessions& sessions, const std::string& session,
                        const std::vector<std::string>& tasks) {
    std::optional<uint32_t> pid;
    {
        // Only the pid is copied out under the lock, so listing and ending processes, which can
        // take seconds, does not hold up other users of the sessions.
        std::lock_guard guard(sessions.lock);
        auto found = sessions.sessions.find(session);
        if (found != sessions.sessions.end())
            pid = found->second.pid;
    }
    if (!pid)
        return fail(
            "this session's console is not open in Tallowbrook, so its commands cannot be stopped from here");
    return stop_background_shell(session, tasks, *pid);
}

Result<Json> stop_background_shell(const std::string& session, const std::vector<std::string>& tasks,
                                   uint32_t console_pid) {
    auto list = list_processes();
    if (!list)
        return fail("could not list the processes: " + list.error());
    Json rows = Json::array();
    // A task that cannot be stopped gets its own row with `ok` false and the rest still run; only
    // a failed process list fails the whole call.
    for (const std::string& task : tasks) {
        bool ok = false;
        std::string message = stop_one(session, task, *list, console_pid, ok);
        rows.push_back(stop_row(task, ok, message));
        applog_write_line(ok ? "INFO" : "WARN", "shell stop " + short_id(session) + " " + task + ": " +
                                                    (ok ? "ended" : "not ended"));
    }
    return rows;
}

bool shell_process_filter(const ProcessEntry& process, const std::string& task, const std::string& command) {
    const std::string& line = process.command_line;
    if (line.find(task + ".output") != std::string::npos)
        return true;
    std::string recorded = trim_white_space(command);
    // An empty recorded command would otherwise equal any empty `eval ''`.
    if (recorded.empty())
        return false;
    // The first opening and the last closing mark are taken, so a command that contains either
    // text itself is still cut out whole. The check on `end` keeps the length `end - eval - 6`
    // from wrapping below zero.
    size_t eval = line.find("eval '");
    size_t end = line.rfind("' < /dev/null");
    if (eval == std::string::npos || end == std::string::npos || end < eval + 6)
        return false;
    std::string inner = line.substr(eval + 6, end - eval - 6);
    // Undoes the two ways of writing a single quote inside a single-quoted shell word: `echo
    // '\''hi'\''` becomes `echo 'hi'`, the form the recorded command has.
    inner = replace_all(inner, "'\"'\"'", "'");
    inner = replace_all(inner, "'\\''", "'");
    return trim_white_space(inner) == recorded;
}
