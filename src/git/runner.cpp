#include "git/runner.hpp"

#include "core/ended_at_quit.hpp"
#include "core/files.hpp"
#include "core/kept_output.hpp"
#include "core/pipe_pump.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/program_guard.hpp"
#include "git/repo_files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <limits>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How far a run got before something failed; the runners judge each stage differently.
// Own: refused or ended by this runner (a NUL in an argument, the deadline); its text stands alone.
enum class Stage { Start, Io, Own };

struct RunFailure {
    Stage stage;
    std::string text;
};

struct RawRun {
    GitOutput output;                       // code/signal and stdout; stderr still raw bytes
    std::optional<std::string> write_error; // the input could not be written whole
    bool too_large = false;                 // stdout passed its cap and git was ended
};

enum class InputMode { None, IfGiven, Always };

// What a run keeps of standard error, which carries the hooks' output too: git's own last words
// are at its end.
constexpr size_t stderr_head = 8 * 1024;
constexpr size_t stderr_tail = 56 * 1024;
// No caller takes more standard output than this from one run.
constexpr size_t stdout_backstop = 256 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

std::atomic<std::chrono::milliseconds::rep> read_deadline_ms{GitDeadlines{}.read.count()};
std::atomic<std::chrono::milliseconds::rep> snapshot_deadline_ms{GitDeadlines{}.snapshot.count()};
std::atomic<uint64_t> memory_limit{git_memory_limit_default};

// The time the runs of the current call have taken so far, by kind; none outside a call.
struct CallSpent {
    std::chrono::milliseconds reads{0};
    std::chrono::milliseconds snapshots{0};
};
thread_local std::optional<CallSpent> call_spent;

enum class RunKind { Read, Snapshot, Write };

// Every run has the deadline of its kind and a cap on its output; a workbench read may cap git's
// output lower, and takes what was read up to its cap.
struct RunLimits {
    RunKind kind = RunKind::Read;
    size_t max_stdout = stdout_backstop;
    bool takes_cut = false;
};

RunLimits trusted_limits(GitTrust trust) {
    return {trust == GitTrust::UserWrite ? RunKind::Write : RunKind::Read};
}

std::chrono::milliseconds deadline_of(RunKind kind) {
    switch (kind) {
    case RunKind::Read:
        return git_deadlines().read;
    case RunKind::Snapshot:
        return git_deadlines().snapshot;
    case RunKind::Write:
        break;
    }
    return git_write_deadline;
}

std::chrono::milliseconds* spent_on(RunKind kind) {
    if (!call_spent || kind == RunKind::Write)
        return nullptr;
    return kind == RunKind::Read ? &call_spent->reads : &call_spent->snapshots;
}

// Counts a run's time against its call's deadline of that kind.
class RunClock {
public:
    explicit RunClock(RunKind kind) : spent_(spent_on(kind)), started_(Clock::now()) {
        ends_ = started_ + deadline_of(kind) - (spent_ ? *spent_ : std::chrono::milliseconds(0));
    }
    ~RunClock() {
        if (spent_)
            *spent_ += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    }
    RunClock(const RunClock&) = delete;
    RunClock& operator=(const RunClock&) = delete;

    Clock::time_point ends() const { return ends_; }

private:
    std::chrono::milliseconds* spent_;
    Clock::time_point started_;
    Clock::time_point ends_;
};

// "30 s", "2.5 s"
std::string seconds_text(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0)
        return std::to_string(span.count() / 1000) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(span.count()) / 1000);
    return text;
}

std::string deadline_error(const std::string& folder, const GitArgs& shown, RunKind kind) {
    std::string text = "git " + join(shown, " ") + " in " + folder;
    if (kind == RunKind::Write)
        return text + " did not finish within " + seconds_text(git_write_deadline) + " and was ended";
    return text + " did not finish within the " + seconds_text(deadline_of(kind)) + " a " +
           (kind == RunKind::Read ? "read" : "snapshot") +
           " may take and was ended: a file git opens there, such as .gitattributes, a .gitignore or "
           ".git/index, may be a FIFO that nothing writes to";
}

// Writes the input while both streams are read, stdout up to its cap. Input git did not take is
// its own affair: what it writes is read on all the same.
PumpResult pump_git(ChildProcess& child, std::string_view input, const RunLimits& limits,
                    Clock::time_point ends, RawRun& run, KeptOutput& err) {
    PumpIo io;
    io.input = input;
    io.on_out = [&](std::string_view bytes) {
        run.output.stdout.append(bytes);
        return run.output.stdout.size() <= limits.max_stdout;
    };
    io.on_err = [&](std::string_view bytes) {
        err.append(bytes);
        return true;
    };
    PumpResult pumped = pump_pipes(child, io, ends);
    if (pumped.end != PumpEnd::WriteFailed)
        return pumped;
    run.write_error = pumped.error;
    return pump_pipes(child, io, ends);
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The files git will open: those of the git folder GIT_DIR names (a snapshot store's), else those of
// the repository that holds `folder`.
Result<void> check_git_files(const std::string& folder, const GitEnv& env) {
    auto named = [&](std::string_view name) -> std::optional<fs::path> {
        for (auto it = env.rbegin(); it != env.rend(); ++it)
            if (it->first == name) // git takes a relative one from its working folder
                return fs::path(folder) / it->second;
        return std::nullopt;
    };
    if (auto git_dir = named("GIT_DIR"))
        return check_git_folder(*git_dir, named("GIT_INDEX_FILE"));
    return check_ref_files(folder);
}

// `shown`: the arguments as the caller gave them, for the messages; `ends`: the deadline of the
// caller's whole run.
std::expected<RawRun, RunFailure> spawn_git(const std::string& folder, const GitArgs& args, const GitEnv& env,
                                            std::optional<std::string_view> input, InputMode mode,
                                            const RunLimits& limits, Clock::time_point ends,
                                            const GitArgs& shown);

// The filter drivers that the configuration git reads in `folder` defines (includes, conditional
// includes and a .git file that points elsewhere followed, as git itself does); none when the
// command touches no file of the work tree or the listing fails.
std::vector<std::string> repository_filter_drivers(const std::string& folder, const GitArgs& args,
                                                   const GitEnv& env, const RunLimits& limits,
                                                   Clock::time_point ends) {
    if (!git_command_filters_files(args))
        return {};
    GitArgs listing = {"config", "-z", "--get-regexp", "^filter\\."};
    auto listed =
        spawn_git(folder, listing, env, std::nullopt, InputMode::None, {limits.kind}, ends, listing);
    if (!listed || listed->output.code != 0)
        return {};
    return filter_driver_names(listed->output.stdout);
}

std::expected<RawRun, RunFailure> run_git(const std::string& folder, const GitArgs& args, const GitEnv& env,
                                          std::optional<std::string_view> input, InputMode mode,
                                          const RunLimits& limits, GitTrust trust = GitTrust::Guarded) {
    RunClock clock(limits.kind);
    Clock::time_point ends = clock.ends();
    // A NUL would cut an argument short on its way to git: refused before anything runs.
    if (holds_nul(folder) || std::any_of(args.begin(), args.end(), holds_nul))
        return std::unexpected(RunFailure{Stage::Own, "a folder or argument for git holds a NUL character"});
    if (auto checked = check_git_files(folder, env); !checked)
        return std::unexpected(RunFailure{Stage::Own, checked.error()});
    if (trust == GitTrust::UserWrite)
        return spawn_git(folder, args, env, input, mode, limits, ends, args);
    GitEnv guarded_env = env;
    guarded_env.emplace_back(guard_empty_variable, "");
    guarded_env.emplace_back(guard_false_variable, "false");
    // A read ended at its deadline must leave no index.lock behind to refuse the user's own git.
    if (limits.kind == RunKind::Read)
        guarded_env.emplace_back("GIT_OPTIONAL_LOCKS", "0");
    return spawn_git(folder,
                     guarded_git_args(args, repository_filter_drivers(folder, args, env, limits, ends)),
                     guarded_env, input, mode, limits, ends, args);
}

std::expected<RawRun, RunFailure> spawn_git(const std::string& folder, const GitArgs& args, const GitEnv& env,
                                            std::optional<std::string_view> input, InputMode mode,
                                            const RunLimits& limits, Clock::time_point ends,
                                            const GitArgs& shown) {
    std::optional<std::string> git = find_executable("git");
    if (!git)
        return std::unexpected(RunFailure{Stage::Start, "program not found"});
    // posix_spawn would report a missing folder as a missing program: check it first.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return std::unexpected(RunFailure{Stage::Start, os_error(errno)});
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(RunFailure{Stage::Start, os_error(ENOTDIR)});

    SpawnOptions options;
    options.argv.reserve(args.size() + 1);
    options.argv.push_back(*git);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = folder;
    std::vector<std::string> environment = current_environment();
    env_set(environment, "GIT_TERMINAL_PROMPT", "0");
    for (const auto& [name, value] : env)
        env_set(environment, name, value);
    options.env = std::move(environment);
    bool piped = mode == InputMode::Always || (mode == InputMode::IfGiven && input.has_value());
    options.stdin_pipe = piped;
    options.capture_stdout = true;
    options.capture_stderr = true;
    if (limits.kind != RunKind::Write)
        options.data_limit = memory_limit.load();

    auto child = spawn_process(options);
    if (!child)
        return std::unexpected(RunFailure{Stage::Start, child.error()});

    RawRun run;
    KeptOutput err(stderr_head, stderr_tail);
    PumpResult pumped;
    {
        // A read does not outlive the program; a write the user asked for is left to finish.
        std::optional<EndedAtQuit> ended;
        if (limits.kind != RunKind::Write)
            ended.emplace(child->pid);
        // Once git has exited, a process a hook left behind with git's pipes keeps nobody waiting.
        pumped = pump_git(*child, input.value_or(std::string_view()), limits, ends, run, err);
        // git leads its own group: the group goes, so no helper it started keeps running either.
        if (pumped.end == PumpEnd::Deadline || pumped.end == PumpEnd::Stopped)
            ::kill(-child->pid, SIGKILL);
    }
    std::optional<std::string> io_error;
    if (pumped.end == PumpEnd::Failed)
        io_error = pumped.error;
    child->close_pipes();

    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (!io_error)
                io_error = os_error(errno);
            break;
        }
    }
    if (io_error)
        return std::unexpected(RunFailure{Stage::Io, *io_error});
    if (pumped.end == PumpEnd::Deadline)
        return std::unexpected(RunFailure{Stage::Own, deadline_error(folder, shown, limits.kind)});
    run.too_large = pumped.end == PumpEnd::Stopped;
    if (run.too_large && !limits.takes_cut)
        return std::unexpected(RunFailure{Stage::Own, "git " + join(shown, " ") + " printed more than " +
                                                          std::to_string(limits.max_stdout >> 20) +
                                                          " MB and was ended"});
    if (WIFEXITED(status)) {
        run.output.code = WEXITSTATUS(status);
    } else {
        run.output.code = -1;
        run.output.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    run.output.stderr = err.text();
    return run;
}

std::string joined(const GitArgs& args) { return join(args, " "); }

// "exit code: 1", with codes that have bit 31 set in hexadecimal; a signal is named as such.
std::string exit_status_text(const GitOutput& output) {
    if (output.signal != 0)
        return "signal " + std::to_string(output.signal);
    auto bits = static_cast<uint32_t>(output.code);
    if (bits & 0x80000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", bits);
        return std::string("exit code: ") + hex;
    }
    return "exit code: " + std::to_string(output.code);
}

std::string not_found(const RunFailure& failure) {
    return failure.stage == Stage::Own ? failure.text : "git not found: " + failure.text;
}

Result<std::string> judged_run(const std::string& folder, const GitArgs& args, const GitEnv& env,
                               const RunLimits& limits, GitTrust trust = GitTrust::Guarded) {
    auto run = run_git(folder, args, env, std::nullopt, InputMode::None, limits, trust);
    if (!run)
        return fail(not_found(run.error()));
    GitOutput& output = run->output;
    if (output.code == 0 && output.signal == 0)
        return utf8_lossy(output.stdout);
    std::string err = trim_white_space(utf8_lossy(output.stderr));
    if (!err.empty())
        return fail(err);
    return fail("git " + joined(args) + " failed (" + exit_status_text(output) + ")");
}

} // namespace

GitDeadlines git_deadlines() {
    return {std::chrono::milliseconds(read_deadline_ms.load()),
            std::chrono::milliseconds(snapshot_deadline_ms.load())};
}

void git_set_deadlines(const GitDeadlines& deadlines) {
    read_deadline_ms = deadlines.read.count();
    snapshot_deadline_ms = deadlines.snapshot.count();
}

void git_set_memory_limit(uint64_t bytes) { memory_limit = bytes; }

GitCallDeadlines::GitCallDeadlines() : outer_(!call_spent) {
    if (outer_)
        call_spent.emplace();
}

GitCallDeadlines::~GitCallDeadlines() {
    if (outer_)
        call_spent.reset();
}

Result<std::string> git_run(const std::string& folder, const GitArgs& args) {
    return judged_run(folder, args, {}, {RunKind::Read});
}

Result<std::string> git_write(const std::string& folder, const GitArgs& args) {
    return judged_run(folder, args, {}, {RunKind::Write}, GitTrust::UserWrite);
}

Result<std::string> snapshot_git_run(const std::string& folder, const GitArgs& args, const GitEnv& env) {
    return judged_run(folder, args, env, {RunKind::Snapshot});
}

Result<GitOutput> git_output(const std::string& folder, const GitArgs& args, const GitEnv& env,
                             std::optional<std::string_view> input, GitTrust trust) {
    auto run = run_git(folder, args, env, input, InputMode::IfGiven, trusted_limits(trust), trust);
    if (!run)
        return fail(run.error().stage == Stage::Start ? not_found(run.error()) : run.error().text);
    GitOutput output = std::move(run->output);
    output.stderr = trim_white_space(utf8_lossy(output.stderr));
    return output;
}

Result<std::string> git_run_input(const std::string& folder, const GitArgs& args, const GitEnv& env,
                                  std::optional<std::string_view> input, GitTrust trust) {
    GitOutput output = TRY(git_output(folder, args, env, input, trust));
    if (output.code == 0 && output.signal == 0)
        return utf8_lossy(output.stdout);
    if (!output.stderr.empty())
        return fail(output.stderr);
    std::string out = trim_white_space(utf8_lossy(output.stdout));
    if (!out.empty())
        return fail(out);
    std::string status =
        output.signal ? "signal " + std::to_string(output.signal) : "exit " + std::to_string(output.code);
    return fail("git " + joined(args) + " failed (" + status + ")");
}

Result<std::string> git_run_env(const std::string& folder, const GitArgs& args, const GitEnv& env,
                                std::string_view input) {
    // The reword action's commit rewrite: a write the user asked for.
    auto run = run_git(folder, args, env, input, InputMode::Always, {RunKind::Write});
    if (!run)
        return fail(run.error().stage == Stage::Start ? not_found(run.error()) : run.error().text);
    if (run->write_error)
        return fail(*run->write_error);
    if (run->output.code == 0 && run->output.signal == 0)
        return utf8_lossy(run->output.stdout);
    return fail(trim_white_space(utf8_lossy(run->output.stderr)));
}

Result<GitRead> git_read(const std::string& folder, const GitArgs& args, const GitReadLimits& limits,
                         const GitEnv& env) {
    // A read never takes the index lock that the user's own git commands need.
    GitArgs unlocked = {"--no-optional-locks"};
    unlocked.insert(unlocked.end(), args.begin(), args.end());
    auto run = run_git(
        folder, unlocked, env, std::nullopt, InputMode::None,
        {RunKind::Read, std::min(limits.max_output, stdout_backstop), limits.max_output < stdout_backstop});
    if (!run)
        return fail(run.error().stage == Stage::Start ? not_found(run.error()) : run.error().text);
    GitRead read;
    read.too_large = run->too_large;
    read.output = std::move(run->output);
    read.output.stderr = trim_white_space(utf8_lossy(read.output.stderr));
    if (read.too_large)
        return read;
    if (read.output.code != 0 || read.output.signal != 0) {
        if (!read.output.stderr.empty())
            return fail(read.output.stderr);
        return fail("git " + joined(args) + " failed (" + exit_status_text(read.output) + ")");
    }
    return read;
}

std::optional<std::string> git_toplevel(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    auto output = git_run(folder, {"rev-parse", "--show-toplevel"});
    if (!output)
        return std::nullopt;
    std::string root = trim_white_space(*output);
    if (root.empty())
        return std::nullopt;
    return root;
}

GitArgs git_pathspec_args(const GitArgs& args, const std::vector<std::string>& paths) {
    GitArgs out;
    out.reserve(args.size() + paths.size() + 2);
    out.push_back("--literal-pathspecs");
    out.insert(out.end(), args.begin(), args.end());
    out.push_back("--");
    out.insert(out.end(), paths.begin(), paths.end());
    return out;
}

Result<void> check_revision(std::string_view revision) {
    if (revision.starts_with("-"))
        return fail("invalid revision \"" + std::string(revision) +
                    "\": a revision may not begin with \"-\"");
    return {};
}
