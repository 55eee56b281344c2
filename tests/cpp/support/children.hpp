#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The processes that `parent` started, named `name` (as /proc/PID/comm has it), that still run.
std::vector<pid_t> child_processes(pid_t parent, std::string_view name);

inline size_t running_children(pid_t parent, std::string_view name) {
    return child_processes(parent, name).size();
}
