#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

// How many processes that `parent` started, named `name` (as /proc/PID/comm has it), still run.
size_t running_children(pid_t parent, std::string_view name);
