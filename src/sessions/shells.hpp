#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "transcripts/digest.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ProcessEntry;
struct PtySessions;

// The background shells Claude Code runs in a session: their output files and their process trees.

// From the cache; on a miss the session's transcript is digested again under the cache's lock.
std::optional<BackgroundShell> find_background_shell(const std::string& session, const std::string& task);

// A window of the shell's output file: the last 256 KiB, or up to 1 MiB from `from`.
Result<Json> shell_log(const std::string& session, const std::string& task, std::optional<uint64_t> from);

// Ends the process trees of the tasks below the session's console: one {task, ok, message} each.
Result<Json> shell_stop(PtySessions& sessions, const std::string& session,
                        const std::vector<std::string>& tasks);
Result<Json> stop_background_shell(const std::string& session, const std::vector<std::string>& tasks,
                                   uint32_t console_pid);

// Whether a process runs the shell: it names the output file, or it is the `eval '…'` that Claude Code
// wraps the recorded command in.
bool shell_process_filter(const ProcessEntry& process, const std::string& task, const std::string& command);
