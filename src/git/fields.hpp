#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Readers of git's machine output: fields split at a separator byte, and numbers in them.

// Splits at `separator` into at most `limit` pieces; the last keeps any further separators.
std::vector<std::string_view> split_at_most(std::string_view text, char separator, size_t limit);

// The pieces between NUL bytes of a "-z" listing, the empty piece after the last NUL included.
std::vector<std::string_view> split_nul(std::string_view text);

// An unsigned decimal number with white space around it and one optional leading "+".
std::optional<uint64_t> read_unsigned(std::string_view text);

// git's Unix seconds as milliseconds; 0 when the text is not such a number.
uint64_t seconds_to_ms(std::string_view text);
