#pragma once

#include "core/result.hpp"

#include <chrono>
#include <cstddef>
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

// No git run outlives this; a workbench read has a shorter limit of its own.
inline constexpr std::chrono::seconds git_run_deadline{600};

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

// git_run with environment additions (the snapshot store passes GIT_DIR and GIT_WORK_TREE).
Result<std::string> snapshot_git_run(const std::string& folder, const GitArgs& args, const GitEnv& env);

struct GitReadLimits {
    std::chrono::seconds deadline{60};
    size_t max_output = std::numeric_limits<size_t>::max(); // bytes of standard output kept
};

struct GitRead {
    GitOutput output;
    bool too_large = false; // standard output passed `max_output`: git was ended, the output is cut
};

// A read of the git workbench (status, diff, file lists): no optional locks, a deadline, and the
// output capped while it is read. Fails as git_run does; a read cut at its cap
// is not a failure. `env` as for snapshot_git_run.
Result<GitRead> git_read(const std::string& folder, const GitArgs& args, const GitReadLimits& limits = {},
                         const GitEnv& env = {});

// The root of the repository holding `folder`; none outside a work tree or when anything fails.
std::optional<std::string> git_toplevel(const std::string& folder);

// "--literal-pathspecs", the arguments, "--", the paths: paths are file names, never patterns or options.
GitArgs git_pathspec_args(const GitArgs& args, const std::vector<std::string>& paths);

// Refuses a revision a caller handed in that git would read as an option.
Result<void> check_revision(std::string_view revision);
