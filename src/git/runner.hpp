#pragma once

#include "core/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one way `git` is started: argv only, `git` from an absolute PATH entry, stdin from /dev/null
// or a pipe, GIT_TERMINAL_PROMPT=0. Every runner blocks until git has exited and its output is read.
//
// A repository is outside input. Every run keeps git from starting the programs the repository
// configures (the fsmonitor hook, filter drivers, textconv drivers, external diff, signature
// checks), except a write that the user asked for: staging, committing, taking a side of a
// conflict, shelving and unshelving, fetch, pull and push run as the user's own git would, filter
// drivers (such as LFS) and hooks included.

using GitArgs = std::vector<std::string>;
using GitEnv = std::vector<std::pair<std::string, std::string>>;

enum class GitTrust { Guarded, UserWrite };

// No git run outlives its deadline, chosen by what the run does. A write the user asked for may run
// their hooks and reach the network. Everything else reads, or keeps our own records, and is ended
// within seconds: git waits for ever on a FIFO it opens by name in the work tree (.gitattributes, a
// .gitignore, .git/info/exclude, .git/index), and its lane waits with it.
inline constexpr std::chrono::seconds git_write_deadline{600};

// Measured on 150,000 files (600 MB) with the machine at load 22: `work_status` 0.7 s, `code_grep`
// (its listing and the search) 7.4 s, the first snapshot of the folder, which adds every file to
// the store, 14 s.
struct GitDeadlines {
    std::chrono::milliseconds read{std::chrono::seconds(30)};
    std::chrono::milliseconds snapshot{std::chrono::seconds(120)}; // the snapshot store's runs
};

GitDeadlines git_deadlines();
// Set once at start; tests shorten them.
void git_set_deadlines(const GitDeadlines& deadlines);

// The data memory a run that reads, or keeps our snapshots, may hold. git reads whole what its
// configuration and state name anywhere (core.attributesFile, an alternate's list, a rebase's files),
// and a link to /dev/zero there takes gigabytes a second until the deadline: past the bound git
// ends with "Out of memory". A write the user asked for has none.
inline constexpr uint64_t git_memory_limit_default = 4ull << 30;
// Set once at start; tests lower it.
void git_set_memory_limit(uint64_t bytes);

// While one lives, the runs this thread starts share their deadlines: all the reads of one command
// together take at most one read deadline (a command that reads a hostile repository three times
// waits for it once), all its snapshot runs one snapshot deadline. A write the user asked for keeps
// its own, and its time counts against neither.
class GitCallDeadlines {
public:
    GitCallDeadlines();
    ~GitCallDeadlines();
    GitCallDeadlines(const GitCallDeadlines&) = delete;
    GitCallDeadlines& operator=(const GitCallDeadlines&) = delete;

private:
    bool outer_; // the outermost of the thread's scopes, which ends the call
};

// A run judged by the caller.
struct GitOutput {
    int code = 0;       // exit code; -1 when git was ended by a signal
    int signal = 0;     // the signal that ended git, else 0
    std::string stdout; // raw bytes
    std::string stderr; // decoded and trimmed
};

// Standard output on exit code 0; otherwise standard error, else "git … failed (exit code: N)".
Result<std::string> git_run(const std::string& folder, const GitArgs& args);
// git_run for a write the user asked for.
Result<std::string> git_write(const std::string& folder, const GitArgs& args);

Result<GitOutput> git_output(const std::string& folder, const GitArgs& args, const GitEnv& env = {},
                             std::optional<std::string_view> input = std::nullopt,
                             GitTrust trust = GitTrust::Guarded);

// Standard output on exit code 0; otherwise standard error, else standard output, else
// "git … failed (exit N)".
Result<std::string> git_run_input(const std::string& folder, const GitArgs& args, const GitEnv& env = {},
                                  std::optional<std::string_view> input = std::nullopt,
                                  GitTrust trust = GitTrust::Guarded);

// Standard output on exit code 0; otherwise standard error, even when empty.
Result<std::string> git_run_env(const std::string& folder, const GitArgs& args, const GitEnv& env,
                                std::string_view input);

// git_run with environment additions (the snapshot store passes GIT_DIR and GIT_WORK_TREE), within
// the snapshot deadline.
Result<std::string> snapshot_git_run(const std::string& folder, const GitArgs& args, const GitEnv& env);

struct GitReadLimits {
    size_t max_output = std::numeric_limits<size_t>::max(); // bytes of standard output kept
};

struct GitRead {
    GitOutput output;
    bool too_large = false; // standard output passed `max_output`: git was ended, the output is cut
};

// A read of the git workbench (status, diff, file lists): no optional locks, the read deadline, and
// the output capped while it is read. Fails as git_run does; a read cut at its cap
// is not a failure. `env` as for snapshot_git_run.
Result<GitRead> git_read(const std::string& folder, const GitArgs& args, const GitReadLimits& limits = {},
                         const GitEnv& env = {});

// The root of the repository holding `folder`; none outside a work tree or when anything fails.
std::optional<std::string> git_toplevel(const std::string& folder);

// "--literal-pathspecs", the arguments, "--", the paths: paths are file names, never patterns or options.
GitArgs git_pathspec_args(const GitArgs& args, const std::vector<std::string>& paths);

// Refuses a revision a caller handed in that git would read as an option.
Result<void> check_revision(std::string_view revision);
