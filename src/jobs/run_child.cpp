#include "jobs/run_child.hpp"

#include "core/files.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/unique_fd.hpp"
#include "platform/procs.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto poll_interval = 250ms;
constexpr auto output_wait_after_kill = 3s;
constexpr auto error_wait = 2s;
constexpr auto tree_term_grace = 2s;

// One pipe read to its end on a thread of its own. A reader still blocked when its text is no longer
// awaited is left behind and ends when the last writer closes the pipe.
class PipeReader {
public:
    static std::shared_ptr<PipeReader> start(UniqueFd fd, std::string name) {
        auto reader = std::make_shared<PipeReader>();
        // The job of a thread is copied: the descriptor travels in a shared box, closed with the job.
        auto pipe = std::make_shared<UniqueFd>(std::move(fd));
        auto started = start_detached_thread(std::move(name), [reader, pipe] {
            reader->deliver(read_to_end(pipe->get()));
            pipe->reset();
        });
        if (!started)
            reader->deliver("");
        return reader;
    }

    // The text, or empty when it has not arrived by `deadline`.
    std::string take(Clock::time_point deadline) {
        std::unique_lock guard(lock_);
        if (!arrived_.wait_until(guard, deadline, [this] { return text_.has_value(); }))
            return {};
        return *text_;
    }

private:
    static std::string read_to_end(int fd) {
        std::string text;
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                text.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        return is_valid_utf8(text) ? text : std::string();
    }

    void deliver(std::string text) {
        {
            std::lock_guard guard(lock_);
            text_ = std::move(text);
        }
        arrived_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable arrived_;
    std::optional<std::string> text_;
};

int32_t exit_code_of(int status) {
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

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

// The exit status once the child has ended, or none after a failed wait.
std::optional<int> wait_blocking(pid_t pid) {
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return done == pid ? std::optional(status) : std::nullopt;
}

} // namespace

Result<JobChildOutput> run_job_child(const JobChild& child) {
    ChildProcess process = TRY(spawn_own_child(child));
    pid_t pid = process.pid;
    const ProcessTree tree{pid, child.tree_tag, process_start_time(pid)};
    auto out = PipeReader::start(UniqueFd(process.stdout_fd), "job-stdout");
    auto err = PipeReader::start(UniqueFd(process.stderr_fd), "job-stderr");

    JobChildOutput output;
    auto output_wait = child.output_wait;
    const auto began = Clock::now();
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            output.exit_code = exit_code_of(status);
            break;
        }
        if (done < 0 && errno != EINTR) {
            std::string reason = os_error(errno);
            end_process_tree(tree, 0ms);
            own_child_reaped(pid);
            return fail(reason);
        }
        if (Clock::now() - began > child.limit) {
            // Every process of the tree, also those that left its group, then the child itself.
            end_process_tree(tree, tree_term_grace);
            (void)::kill(pid, SIGKILL);
            if (auto ended = wait_blocking(pid))
                output.exit_code = exit_code_of(*ended);
            output.timed_out = true;
            output_wait = output_wait_after_kill;
            break;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    own_child_reaped(pid);
    output.stdout_text = out->take(Clock::now() + output_wait);
    output.stderr_text = err->take(Clock::now() + error_wait);
    return output;
}
