#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Deletes a past session: its transcript and its side folder go to the trash, so the user can still
// restore them, and the application's turn file of the session in `turns_dir` is removed. Refused
// while one of `running_ids` (the consoles that run now) is the session. The number of items moved
// (0, 1 or 2) is the result.
Result<uint32_t> session_delete_body(const std::filesystem::path& projects_dir,
                                     const std::filesystem::path& turns_dir,
                                     const std::vector<std::string>& running_ids, std::string_view session);
