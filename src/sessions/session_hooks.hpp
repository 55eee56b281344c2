#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

// A path as a Claude Code permission rule writes it ("/" separators, a drive as "/c"); none when the
// rule language cannot express it (glob characters, network shares, relative paths).
std::optional<std::string> claude_rule_path(const std::filesystem::path& path);

// "Read(//…/phone-photos/**)" for the data folder's photo folder, when it can be written as a rule.
std::optional<std::string> photo_read_rule(const std::filesystem::path& data_dir);

// Writes "session-hooks.json" into the data folder: the Claude Code settings the application's own
// consoles run with. The result is the file's path.
Result<std::filesystem::path> write_session_hooks(const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& exe,
                                                  const std::optional<std::string>& asks_url,
                                                  const std::optional<std::string>& read_rule);
