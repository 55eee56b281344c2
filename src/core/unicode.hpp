#pragma once

#include <string>
#include <string_view>

// Full Unicode lower-casing (the root locale's mapping, final sigma included) of valid UTF-8 text,
// as every decoded text is. Stretches of ASCII take a fast road of their own.
std::string lower_case_full(std::string_view text);

// The Unicode scalar values of UTF-8 text (invalid sequences as U+FFFD), and back.
std::u32string code_points(std::string_view text);
std::string utf8_from_code_points(std::u32string_view points);

bool is_white_space_code_point(char32_t c);
