#pragma once

#include <string>
#include <string_view>

// Git's output is bytes: every text shown from it is decoded with each invalid UTF-8 sequence
// replaced by U+FFFD (one per maximal invalid subpart), so JSON and the pages always get valid text.
std::string utf8_lossy(std::string_view bytes);

// Trims Unicode White_Space at both ends of valid UTF-8 text.
std::string trim_white_space(std::string_view text);

// A name made of raw bytes (a file name) as text JSON can carry, turning back into the same bytes.
// Valid UTF-8 stays as it is; each byte of an invalid sequence, and of a character in U+EF80..U+EFFF,
// becomes the private-use character U+EF00 + byte, so no two names share a text.
std::string raw_name_text(std::string_view bytes);

// The bytes a raw_name_text stands for: every U+EF80..U+EFFF becomes its byte again.
std::string raw_name_bytes(std::string_view text);
