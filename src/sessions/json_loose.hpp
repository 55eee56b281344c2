#pragma once

#include "core/json.hpp"

#include <filesystem>
#include <optional>

// A whole UTF-8 file as one JSON value, leading byte-order marks skipped; none for a missing or
// unreadable file, a syntax error or text after the value. How Claude Code's own files are read.
std::optional<Json> read_json_loose(const std::filesystem::path& path);
