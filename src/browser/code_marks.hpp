#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

// One side of a unified-diff hunk header without its '-' or '+' ("5,2", "3"): start and count.
std::pair<uint32_t, uint32_t> code_hunk_range(std::string_view side);

// A blame porcelain header's commit id: 40 hexadecimal digits, or 64 in a SHA-256 repository.
bool is_blame_commit_id(std::string_view word);
