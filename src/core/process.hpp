#pragma once

#include "core/child_process.hpp"
#include "core/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct SpawnOptions {
    std::vector<std::string> argv;               // argv[0] is the program; never run through a shell
    std::string cwd;                             // empty: the current folder
    std::optional<std::vector<std::string>> env; // "NAME=value" entries; none: this process's environment
    bool stdin_pipe = false;                     // else /dev/null
    bool capture_stdout = false;                 // else /dev/null
    bool capture_stderr = false;                 // else /dev/null
    bool stderr_to_stdout = false;               // with capture_stdout: one stream for both
    bool own_process_group = true;               // the child leads a group, so the whole group can be ended
    bool new_session = false;                    // the child leads a session of its own (and its group)
    std::string terminal;    // when set: 0, 1 and 2 open this terminal, with new_session its controlling one
    uint64_t data_limit = 0; // when set: the bytes of data memory the child may hold (RLIMIT_DATA)
};

// Starts a program: the one way this application starts one. The child holds its three standard
// descriptors and nothing else of ours; the caller holds our ends of its pipes. The error is the system's
// reason (for example a missing program). A program still open for writing (mid-install) is tried again for
// up to 2 s before it counts as busy.
Result<ChildProcess> spawn_process(const SpawnOptions& options);

struct ExitStatus {
    int code = -1;  // exit code, or -1 when ended by a signal
    int signal = 0; // the signal that ended it, else 0
    bool success() const { return code == 0; }
};

// Waits for the child (retrying on EINTR).
ExitStatus wait_process(pid_t pid);

// Waits for the child until the deadline: none when it still runs then. The error is the system's
// reason when it cannot be waited for.
Result<std::optional<ExitStatus>> wait_for_exit(pid_t pid, std::chrono::steady_clock::time_point deadline);

// The current environment as "NAME=value" entries.
std::vector<std::string> current_environment();

// Sets or replaces NAME in an environment list.
void env_set(std::vector<std::string>& env, const std::string& name, const std::string& value);

// The absolute path of an executable file named `name` in one of PATH's absolute entries.
// A name holding "/" is taken as a path and only checked.
std::optional<std::string> find_executable(const std::string& name);

// What a timed run keeps of standard output unless its caller needs less; standard error keeps its
// start and its end.
inline constexpr size_t timed_run_stdout_cap = 16 * 1024 * 1024;

struct TimedRun {
    bool ok = false;         // ended by itself before the limit with exit code 0
    bool cut = false;        // stdout passed its cap: the group was ended there (and `ok` is false)
    std::string output;      // stdout, "\n", stderr (invalid UTF-8 replaced)
    std::string stdout_text; // the two streams apart, for readers that must not mix them
    std::string stderr_text;
};

// Runs a program (argv, no shell) with stdin from /dev/null under a limit in whole seconds. The child
// leads its own process group; at the limit, or once the child has exited while a grandchild still
// holds its pipes, the whole group is killed, so nothing it leaves behind keeps the caller waiting.
// Past `stdout_cap` bytes of stdout the group is killed too: an answer that never ends holds no more
// memory than that.
TimedRun run_with_timeout(const std::string& program, const std::vector<std::string>& args,
                          uint64_t limit_seconds, size_t stdout_cap = timed_run_stdout_cap);

struct FedRun {
    std::string output;     // standard output, raw bytes, up to its cap
    ExitStatus status;      // how the child ended
    bool timed_out = false; // the limit passed and the child's group was killed
};

// For a child started with `stdin_pipe` and `capture_stdout`: writes `input` to its standard input
// and closes it, reads its standard output to the end (keeping its first `output_cap` bytes) and
// waits for it, all within `limit`; at the limit the child's group is killed. A child that stops
// reading raises no SIGPIPE here. The child is always waited for and its pipes closed; the error is
// the system's reason when writing or reading failed.
Result<FedRun> feed_and_wait(ChildProcess child, std::string_view input, std::chrono::milliseconds limit,
                             size_t output_cap = 64 * 1024);
