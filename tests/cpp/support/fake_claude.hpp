#pragma once

#include "core/json.hpp"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// The lines the fake claude appended to its FAKE_CLAUDE_RECORD file whose "event" is `kind`.
std::vector<Json> fake_claude_records(const std::filesystem::path& file, const std::string& kind);

// Gone, or a zombie waiting for a reaper: either way it holds nothing any more.
bool process_gone(pid_t pid);
