#pragma once

#include <string>
#include <string_view>
#include <vector>

// A repository is outside input: what its configuration and attributes name must not start a
// program when git merely reads it. These build the arguments that keep git from doing so: the
// fsmonitor hook and signature checks off, every filter driver the configuration defines emptied
// (clean, smudge and process, and not required), textconv drivers and external diff programs off
// for the commands that would run them.

// The environment entries the arguments below refer to (git's --config-env takes values from there).
inline constexpr std::string_view guard_empty_variable = "TALLOWBROOK_GIT_EMPTY";
inline constexpr std::string_view guard_false_variable = "TALLOWBROOK_GIT_FALSE";

// True when the git command in `args` may run a file through a filter driver (it reads or writes
// files of the work tree); the driver names are needed then.
bool git_command_filters_files(const std::vector<std::string>& args);

// The driver names of `git config -z --get-regexp ^filter\.` output, each once.
std::vector<std::string> filter_driver_names(std::string_view listing);

// `args` with the guards in front, and the diff guards after the command word where it takes them.
std::vector<std::string> guarded_git_args(const std::vector<std::string>& args,
                                          const std::vector<std::string>& filter_drivers);
