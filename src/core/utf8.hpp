#pragma once

#include <string>
#include <string_view>

// Git's output is bytes: every text shown from it is decoded with each invalid UTF-8 sequence
// replaced by U+FFFD (one per maximal invalid subpart), so JSON and the pages always get valid text.
std::string utf8_lossy(std::string_view bytes);

// Trims Unicode White_Space at both ends of valid UTF-8 text.
std::string trim_white_space(std::string_view text);

// Full Unicode lower-casing (ICU, root locale) of UTF-8 text; invalid sequences become U+FFFD first.
std::string utf8_lower(std::string_view text);
