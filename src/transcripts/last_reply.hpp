#pragma once

#include <filesystem>
#include <optional>
#include <string>

// One cleaned line of what Claude last wrote in a session: the first non-blank line of the last
// text part of the newest assistant record in the transcript's last 256 KiB, without leading
// blanks, "#", "*", "-" and ">", "**" and "`", at most 160 characters. None (and a WARN line in the
// log) for a path that is not a transcript under `projects_dir` or a tail without such a line.
std::optional<std::string> last_reply(const std::filesystem::path& projects_dir, const std::string& path);
