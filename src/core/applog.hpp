#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one writer of the application log. Its folder is opened as a private folder of ours (made mode
// 0700, never through a link); lines written before `applog_open` are dropped.
Result<void> applog_open(const std::filesystem::path& path);
void applog_write_line(std::string_view level, std::string_view message);
std::optional<std::filesystem::path> applog_path();

// Every line of a text file, stopping at the first line that is not UTF-8.
std::vector<std::string> read_log_lines(const std::filesystem::path& path);

inline void log_info(std::string_view message) { applog_write_line("INFO", message); }
inline void log_warn(std::string_view message) { applog_write_line("WARN", message); }
inline void log_error(std::string_view message) { applog_write_line("ERROR", message); }

// The file the log rotates into: the path with its extension replaced by "log.1".
std::filesystem::path applog_rotated_path(const std::filesystem::path& path);

// For tests: forget the open file and take `size` as the bytes it holds.
void applog_set_size_for_test(uint64_t size);
void applog_close_for_test();
