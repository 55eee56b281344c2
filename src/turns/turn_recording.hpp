#pragma once

#include <future>
#include <optional>
#include <string>
#include <string_view>

class HistoryState;
class TurnsFolder;

// The hook server's wait on an editing "PreToolUse": answered once, then dropped.
using HookReply = std::optional<std::promise<void>>;
void answer_reply(HookReply& reply);

// The first line of a prompt (a CR before its LF dropped), cut to 140 characters.
std::string turn_label(std::string_view prompt);

// Begins a turn of the session in `repo`: the working tree's tree is taken under the turns lock,
// the session's open turn of that repository ends there, and the new open turn is appended; the
// snapshot store takes its tree of the folder meanwhile and records "Before: <label>" after. The
// reply is answered once the turn is saved. False when the repository's snapshot failed.
bool snapshot_before_prompt(TurnsFolder& turns, HistoryState& history, const std::string& key,
                            const std::string& repo, std::string_view label, bool lazy, HookReply& reply);

// Ends every open turn of the session with a fresh tree and its changed files, and drops lazy turns
// that changed nothing. True when at least one turn ended with a fresh tree.
bool close_open_turns(TurnsFolder& turns, const std::string& key);
