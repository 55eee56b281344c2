#pragma once

#include <string_view>
#include <sys/types.h>

// Sends `signal` to `pid` only while that pid is still a process of this test: its environment holds
// `entry` ("HOME=<the test's folder>"). A pid recorded earlier may belong to another program by now
// (pids are reused), and a test must never signal that one.
void signal_if_ours(pid_t pid, std::string_view entry, int signal);
