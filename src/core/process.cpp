/*
 * Starts child programs, waits for them, and runs them to their end under a time limit.
 * spawn_process opens the pipes, plans the child's descriptors and signals, and hands back the pid
 * with our pipe ends. run_with_timeout and feed_and_wait then follow one path: pump_pipes moves
 * the data, wait_for_exit collects the status, and a child still running is killed and waited for.
 * A child is collected by one successful wait only, so each path waits until it has a status and
 * not again after. Killing by negative pid reaches the whole group and counts on the child leading
 * one.
 */
#include "core/process.hpp"

#include "core/files.hpp"
#include "core/kept_output.hpp"
#include "core/pipe_pump.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile. The copies
    // made by dup2 for the child's 0, 1 and 2 lose that flag and so survive the exec.
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

// The pointers lead into `texts`, which must stay alive and unchanged until the spawn is done. The
// closing null is how the system finds the end of the list.
std::vector<char*> as_c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const auto& text : texts)
        out.push_back(const_cast<char*>(text.c_str()));
    out.push_back(nullptr);
    return out;
}

// The child's 0, 1 and 2: a terminal, pipes of ours, or /dev/null.
void plan_standard_descriptors(posix_spawn_file_actions_t& actions, const SpawnOptions& options,
                               const Pipe& in, const Pipe& out, const Pipe& err) {
    // A terminal wins over every pipe option. It is opened without O_NOCTTY, so a child that has
    // just become a session leader gets it as its controlling terminal.
    if (!options.terminal.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, options.terminal.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
        return;
    }
    if (options.stdin_pipe)
        posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.capture_stdout)
        posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // A separate stderr pipe wins over joining the streams, and joining without a captured stdout
    // falls through to /dev/null.
    if (options.capture_stderr)
        posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    else if (options.stderr_to_stdout && options.capture_stdout)
        posix_spawn_file_actions_adddup2(&actions, out.write.get(), 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
}

constexpr size_t timed_run_stderr_head = 16 * 1024;
constexpr size_t timed_run_stderr_tail = 48 * 1024;

// A program that is still open for writing (being installed or updated right now) cannot be
// started: the system answers ETXTBSY. Such a writer is usually done within a moment.
constexpr auto busy_program_retry_every = std::chrono::milliseconds(100);
// 20 pauses of 100 ms make 2 s, with 21 attempts in all.
constexpr int busy_program_retries = 20;

// Returns the error number itself, 0 on success: posix_spawn does not report through errno. `pid`
// means something only after a 0.
int spawn_unless_busy(pid_t& pid, const std::string& program, const posix_spawn_file_actions_t& actions,
                      const posix_spawnattr_t& attributes, char* const* argv, char* const* envp) {
    for (int retries = 0;; ++retries) {
        int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp);
        if (rc != ETXTBSY || retries == busy_program_retries)
            return rc;
        std::this_thread::sleep_for(busy_program_retry_every);
    }
}

} // namespace

std::vector<std::string> current_environment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry)
        env.emplace_back(*entry);
    return env;
}

// The "=" belongs to the compared prefix, so setting PATH looks for "PATH=" and leaves
// "PATH_INFO=x" alone. Only the first match is replaced; a list without one grows by an entry.
void env_set(std::vector<std::string>& env, const std::string& name, const std::string& value) {
    std::string prefix = name + "=";
    for (auto& entry : env)
        if (entry.compare(0, prefix.size(), prefix) == 0) {
            entry = prefix + value;
            return;
        }
    env.push_back(prefix + value);
}

// posix_spawn does not search PATH, so argv[0] has to be a path already; find_executable turns a
// bare name into one.
Result<ChildProcess> spawn_process(const SpawnOptions& options) {
    if (options.argv.empty())
        return fail("no program to start");
    // The system reads these as C strings: a NUL would silently cut one short.
    auto holds_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (std::any_of(options.argv.begin(), options.argv.end(), holds_nul) || holds_nul(options.cwd) ||
        (options.env && std::any_of(options.env->begin(), options.env->end(), holds_nul)))
        return fail("a program argument, folder or variable holds a NUL character");
    // A pipe that was not asked for stays empty, and so does its end in the returned ChildProcess.
    // Early returns close whatever was opened.
    Pipe in, out, err;
    if ((options.stdin_pipe && !in.open()) || (options.capture_stdout && !out.open()) ||
        (options.capture_stderr && !err.open()))
        return fail(os_error(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added. The pipe ends must be copied to 0, 1 and 2
    // before everything from 3 up is closed, and a relative terminal path is opened before the
    // folder changes.
    plan_standard_descriptors(actions, options, in, out, err);
    if (!options.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    // Whatever this process holds, close-on-exec or not (a library's, one opened by another thread
    // this very moment), stays out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals survive an exec. Resetting both gives the child a clean start,
    // whatever the calling thread has blocked, SIGPIPE for instance.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session already brings its own group, and a session leader may not change its group,
    // so the two flags are never set together.
    if (options.new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid)
        // reach it.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    sigset_t empty_mask, all_signals;
    sigemptyset(&empty_mask);
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);

    auto argv = as_c_strings(options.argv);
    std::vector<char*> envp;
    if (options.env)
        envp = as_c_strings(*options.env);
    pid_t pid = -1;
    int rc = spawn_unless_busy(pid, options.argv[0], actions, attributes, argv.data(),
                               options.env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return fail(os_error(rc));
    // posix_spawn has no step for it: set as the program begins, before it has read anything.
    if (options.data_limit) {
        // Soft and hard limit are equal, so an unprivileged child cannot raise its own bound.
        rlimit data{options.data_limit, options.data_limit};
        if (::prlimit(pid, RLIMIT_DATA, &data, nullptr) != 0) {
            // Kept before kill and the wait can overwrite errno.
            int error = errno;
            ::kill(pid, SIGKILL);
            wait_process(pid);
            return fail("cannot bound the memory of " + options.argv[0] + ": " + os_error(error));
        }
    }

    // The child holds its own ends; the caller takes ours.
    ChildProcess child;
    // The ends not moved out here close on return. If we kept a write end of stdout or stderr,
    // reading that pipe would never reach its end.
    child.pid = pid;
    child.in = std::move(in.write);
    child.out = std::move(out.read);
    child.err = std::move(err.read);
    return child;
}

// Exit code 3 gives {3, 0}; death by SIGKILL gives {-1, 9}, which success() rejects because the
// code is not 0.
static ExitStatus exit_status_of(int status) {
    if (WIFEXITED(status))
        return {WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status))
        return {-1, WTERMSIG(status)};
    return {};
}

// Blocks without a limit. A pid that cannot be waited for, such as one already collected, gives
// the default status: code -1, signal 0.
ExitStatus wait_process(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {};
    }
    return exit_status_of(status);
}

// None leaves the child uncollected, so the caller still has to wait for it.
Result<std::optional<ExitStatus>> wait_for_exit(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    // Readable once the child has exited; without one, the child is asked every few milliseconds.
    UniqueFd exit_watch = child_exit_watch(pid);
    for (;;) {
        int status = 0;
        // Asked before the clock is looked at, so a deadline already past still gets one look.
        // run_with_timeout relies on this when it passes the current time.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return exit_status_of(status);
        if (done < 0 && errno != EINTR)
            return fail(os_error(errno));
        // Rounded up: with 0.3 ms left this gives 1, where cutting off would give 0 and end the
        // wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        if (exit_watch) {
            pollfd exited{exit_watch.get(), POLLIN, 0};
            ::poll(&exited, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        } else {
            ::usleep(5000);
        }
    }
}

static bool is_executable_file(const std::string& path) {
    struct stat info {};
    // Folders carry the execute bit too, hence the test for a regular file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_executable(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return is_executable_file(name) ? std::optional(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::string_view entries(path);
    // For "/a:/b" the entries are 0 to 2 and 3 to 5; start then becomes 6, past the size of 5, and
    // the loop ends.
    for (size_t start = 0; start <= entries.size();) {
        size_t end = entries.find(':', start);
        if (end == std::string_view::npos)
            end = entries.size();
        std::string_view folder = entries.substr(start, end - start);
        // Relative entries would make the result depend on the current folder: skip them.
        if (!folder.empty() && folder[0] == '/') {
            std::string candidate(folder);
            if (candidate.back() != '/')
                candidate += '/';
            candidate += name;
            if (is_executable_file(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A program that cannot be started gives an empty TimedRun with `ok` false and no reason.
TimedRun run_with_timeout(const std::string& program, const std::vector<std::string>& args,
                          uint64_t limit_seconds, size_t stdout_cap) {
    SpawnOptions options;
    options.argv.push_back(program);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.capture_stdout = true;
    options.capture_stderr = true;
    auto child = spawn_process(options);
    if (!child)
        return {};

    // Counted from after the spawn, so retries for a busy program do not use up the limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
    std::string out;
    KeptOutput err(timed_run_stderr_head, timed_run_stderr_tail);
    bool cut = false;
    PumpIo io;
    io.on_out = [&](std::string_view bytes) {
        out.append(bytes);
        // Exactly `stdout_cap` bytes is not a cut. With a cap of 10 and 8 held, a piece of 5 makes
        // 13, is trimmed to 10 and stops the pump.
        if (out.size() <= stdout_cap)
            return true;
        out.resize(stdout_cap);
        cut = true;
        return false;
    };
    io.on_err = [&](std::string_view bytes) {
        err.append(bytes);
        return true;
    };
    PumpEnd pumped = pump_pipes(*child, io, deadline).end;
    // A child that ended before the limit counts, even while a descendant still holds its pipes.
    std::optional<ExitStatus> status;
    if (pumped == PumpEnd::Closed || pumped == PumpEnd::Exited || pumped == PumpEnd::Deadline) {
        // Closed pipes do not prove an exit, so that child may run on until the deadline. In the
        // other two cases one look is enough. A failed wait counts as an unsuccessful status, so
        // no second wait follows.
        auto waited = wait_for_exit(child->pid,
                                    pumped == PumpEnd::Closed ? deadline : std::chrono::steady_clock::now());
        status = waited ? *waited : ExitStatus{};
    }
    // The group goes at the limit, grandchildren included; after a clean end this finds nobody.
    if (pumped != PumpEnd::Closed || !status)
        ::kill(-child->pid, SIGKILL);
    if (!status)
        wait_process(child->pid);
    TimedRun run;
    run.ok = !cut && status && status->success(); // a status is only taken before the limit
    run.cut = cut;
    // The cap can fall inside a multi-byte character, which is replaced here.
    run.stdout_text = utf8_lossy(out);
    run.stderr_text = utf8_lossy(err.text());
    run.output = run.stdout_text + "\n" + run.stderr_text;
    return run;
}

Result<FedRun> feed_and_wait(ChildProcess child, std::string_view input, std::chrono::milliseconds limit,
                             size_t output_cap) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    FedRun run;
    PumpIo io;
    io.input = input;
    io.on_out = [&](std::string_view bytes) {
        // With a cap of 10 and 8 held, 2 more bytes are kept, then none. Reading goes on
        // regardless, so the child never stalls on a full pipe.
        run.output.append(bytes.substr(0, output_cap - std::min(output_cap, run.output.size())));
        return true;
    };
    io.on_err = [](std::string_view) { return true; }; // read, when captured, and not kept
    PumpResult pumped = pump_pipes(child, io, deadline);
    // Closed before the wait, so a child still writing gets an error instead of blocking on a pipe
    // nobody reads.
    child.close_pipes();
    bool failed = pumped.end == PumpEnd::WriteFailed || pumped.end == PumpEnd::Failed;
    run.timed_out = pumped.end == PumpEnd::Deadline;
    if (!failed && !run.timed_out) {
        std::optional<ExitStatus> status = TRY(wait_for_exit(child.pid, deadline));
        if (status) {
            run.status = *status;
            return run;
        }
        // The child closed its pipes in time but ran on past the deadline.
        run.timed_out = true;
    }
    ::kill(-child.pid, SIGKILL);
    ::kill(child.pid, SIGKILL);
    // The kill by plain pid covers a child that leads no group. SIGKILL cannot be caught, and a
    // pump error is returned only after this wait.
    run.status = wait_process(child.pid);
    if (failed)
        return fail(pumped.error);
    return run;
}
