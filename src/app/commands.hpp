/*
 * Gives the command table one function per area to collect commands from. Each returns a span,
 * which owns nothing, so the commands behind it must outlive every use of the view; the areas meet
 * this with constant arrays at namespace scope. A new area needs its declaration here and its line
 * in the list that command_table() joins.
 */
#pragma once

#include "app/dispatch.hpp"

#include <span>

// Each area's slice of the command table, defined in app/commands_<area>.cpp.
std::span<const Command> shell_commands();
std::span<const Command> window_commands();
std::span<const Command> git_commands();
std::span<const Command> git_history_commands();
std::span<const Command> sessions_hooks_commands();
std::span<const Command> sessions_commands();
std::span<const Command> sessions_tools_commands();
std::span<const Command> sessions_config_commands();
std::span<const Command> jobs_commands();
std::span<const Command> history_commands();
std::span<const Command> turns_commands();
std::span<const Command> tries_commands();
std::span<const Command> docs_commands();
std::span<const Command> code_commands();
std::span<const Command> transcripts_commands();
std::span<const Command> roadmaps_commands();
std::span<const Command> console_paths_commands();
std::span<const Command> usage_commands();
std::span<const Command> phone_commands();
std::span<const Command> owners_commands();
std::span<const Command> phone_notify_commands();
std::span<const Command> desktop_commands();
std::span<const Command> desktop_window_commands();
std::span<const Command> desktop_paths_commands();
