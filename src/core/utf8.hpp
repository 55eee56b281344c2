#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Git's output is bytes: every text shown from it is decoded with each invalid UTF-8 sequence
// replaced by U+FFFD (one per maximal invalid subpart), so JSON and the pages always get valid text.
std::string utf8_lossy(std::string_view bytes);

// Trims Unicode White_Space at both ends of valid UTF-8 text.
std::string trim_white_space(std::string_view text);

// The runs of text between Unicode White_Space, as schedules and other typed fields are split.
std::vector<std::string_view> split_white_space(std::string_view text);

// The first `count` characters (code points) of valid UTF-8 text; the whole text when it is shorter.
std::string_view first_chars(std::string_view text, size_t count);

// True when every character is Unicode White_Space (also for the empty text).
bool is_blank(std::string_view text);

// The code point that begins at byte `at` of valid UTF-8 text, and its length in bytes.
struct CodePoint {
    uint32_t value;
    size_t length;
};
CodePoint code_point_at(std::string_view text, size_t at);

// Unicode White_Space.
bool is_white_space_char(uint32_t c);
