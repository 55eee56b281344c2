#pragma once

#include <string>
#include <string_view>

// Git's output is bytes: every text shown from it is decoded with each invalid UTF-8 sequence
// replaced by U+FFFD (one per maximal invalid subpart), so JSON and the pages always get valid text.
std::string utf8_lossy(std::string_view bytes);

// Trims Unicode White_Space at both ends of valid UTF-8 text.
std::string trim_white_space(std::string_view text);

// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string utf8_first_chars(std::string_view text, size_t count);

// The number of characters (Unicode scalar values) of valid UTF-8 text.
size_t utf8_char_count(std::string_view text);
