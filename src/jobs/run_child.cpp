#include "jobs/run_child.hpp"

#include "core/ended_at_quit.hpp"
#include "core/files.hpp"
#include "core/kept_output.hpp"
#include "core/pipe_pump.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/procs.hpp"

#include <cerrno>
#include <csignal>
#include <optional>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto output_wait_after_kill = 3s;
constexpr auto tree_term_grace = 2s;
constexpr auto quit_term_grace = 1s;
// Claude Code prints its result as the last line: the tail keeps it whole after any amount of
// output before it, and the head what the output began with.
constexpr size_t stdout_head = 64 * 1024;
constexpr size_t stdout_tail = 1024 * 1024;
constexpr size_t stderr_head = 16 * 1024;
constexpr size_t stderr_tail = 64 * 1024;

// What is kept of both streams while they are read.
struct Streams {
    KeptOutput out{stdout_head, stdout_tail};
    KeptOutput err{stderr_head, stderr_tail};

    PumpResult pump(ChildProcess& process, Clock::time_point deadline) {
        PumpIo io;
        io.on_out = [this](std::string_view bytes) {
            out.append(bytes);
            return true;
        };
        io.on_err = [this](std::string_view bytes) {
            err.append(bytes);
            return true;
        };
        return pump_pipes(process, io, deadline);
    }
};

std::string valid_utf8_or_empty(std::string text) { return is_valid_utf8(text) ? text : std::string(); }

int32_t exit_code_of(const ExitStatus& status) { return status.signal ? 128 + status.signal : status.code; }

Result<ChildProcess> spawn_own_child(const JobChild& child) {
    SpawnOptions options;
    options.argv.push_back(child.program);
    options.argv.insert(options.argv.end(), child.args.begin(), child.args.end());
    options.cwd = child.cwd;
    options.env = child.env;
    options.capture_stdout = true;
    options.capture_stderr = true;
    // A session of its own (and so a group of its own): what it leaves behind when it ends is
    // reaped by the orphan reaper, which takes only children outside our session.
    options.new_session = true;
    // Ours to wait for: the orphan reaper must not take its exit status.
    OwnChildGuard own_child;
    auto started = spawn_process(options);
    if (!started)
        return fail("start " + child.program + ": " + started.error());
    own_child.keep(started->pid);
    return started;
}

} // namespace

Result<JobChildOutput> run_job_child(const JobChild& child) {
    ChildProcess process = TRY(spawn_own_child(child));
    pid_t pid = process.pid;
    const ProcessTree tree{pid, child.tree_tag, process_start_time(pid)};
    // A run the program quits in is ended with all it started; the held end goes before the wait.
    std::optional<EndedAtQuit> ended_at_quit;
    ended_at_quit.emplace(pid, [tree] { end_process_tree(tree, quit_term_grace); });
    Streams streams;
    const auto limit_ends = Clock::now() + child.limit;
    // Once the child has exited, its output is what it wrote: a process it left behind holding the
    // pipes is not waited for. A failed read ends that output with what was read; the child is
    // waited for all the same.
    (void)streams.pump(process, limit_ends);

    JobChildOutput output;
    auto ended = wait_for_exit(pid, limit_ends);
    ended_at_quit.reset();
    if (!ended) {
        end_process_tree(tree, 0ms);
        own_child_reaped(pid);
        return fail(ended.error());
    }
    if (*ended) {
        output.exit_code = exit_code_of(**ended);
    } else {
        // Every process of the tree, also those that left its group, then the child itself.
        end_process_tree(tree, tree_term_grace);
        (void)::kill(pid, SIGKILL);
        ExitStatus killed = wait_process(pid);
        process.pid = -1; // waited for: its pid may be another process's by now
        if (killed.code >= 0 || killed.signal)
            output.exit_code = exit_code_of(killed);
        output.timed_out = true;
        (void)streams.pump(process, Clock::now() + output_wait_after_kill);
    }
    own_child_reaped(pid);
    output.stdout_text = valid_utf8_or_empty(streams.out.text());
    output.stderr_text = valid_utf8_or_empty(streams.err.text());
    output.stdout_left_out = streams.out.left_out();
    return output;
}
