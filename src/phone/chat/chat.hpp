#pragma once

#include "phone/shared/host.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A session as the phone's Chat tab shows it, read from the end of its Claude Code transcript: what
// the user said, Claude's text blocks rendered from Markdown, one line per tool Claude used, and
// notes for interruptions and the like. Reads at most the file's last 6 MiB; the newest `limit`
// items (1 for 0, at most 200), with `more` when older items were left out or the file was read in
// part. Never fails: an unreadable file gives an empty page.
PhoneChatPage transcript_to_chat(const std::filesystem::path& transcript, unsigned limit);

inline constexpr uint64_t chat_read_bytes = 6291456;
inline constexpr unsigned chat_items_max = 200;

// Text helpers of the chat: they count Unicode scalar values, never bytes.

// The text when it has at most `count` characters, else its first `count` and "…".
std::string clip_text(std::string_view text, size_t count);
// The trimmed text's first line (a carriage return before the line feed dropped), clipped.
std::string first_line(std::string_view text, size_t count);
// The trimmed text between the first `open` and the next `close` after it; none when either is missing.
std::optional<std::string> text_between(std::string_view text, std::string_view open, std::string_view close);
// The path below `folder` when it lies inside it, else its last two parts ("\" read as "/").
std::string short_path(std::string_view path, std::string_view folder);

// The chat's line for a tool Claude used, from the tool's name and its `input` members read as texts
// (empty when missing or not text); none for the tools the chat leaves out.
using ToolInputText = std::function<std::string(const char* key)>;
std::optional<std::string> tool_line(std::string_view name, const ToolInputText& input,
                                     std::string_view folder);

// The lines of a tool whose line tells what was asked until its result tells what happened:
// "Writing x.txt" or "Running ls", then "Wrote x.txt" or "Ran ls", or "Did not write x.txt" or "Did
// not run ls" (with ": " and the first line of the result, when it has one). None for other tools.
struct SettledToolLines {
    std::string asked;
    std::string done;
    std::string not_done;
    // A command that fails was still run; a write that fails wrote nothing.
    bool failure_is_done = false;
};
std::optional<SettledToolLines> settled_tool_lines(std::string_view name, const ToolInputText& input,
                                                   std::string_view folder);
