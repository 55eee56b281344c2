#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Git's output is bytes: every text shown from it is decoded with each invalid UTF-8 sequence
// replaced by U+FFFD (one per maximal invalid subpart), so JSON and the pages always get valid text.
std::string utf8_lossy(std::string_view bytes);

// Console output as text for a page's terminal: as utf8_lossy, without NUL (which a terminal
// ignores, and which a page's text cannot hold).
std::string console_page_text(std::string_view bytes);

// Where the plain text at the start of console output ends: printable ASCII, tab, carriage return
// and line feed, which change nothing in a terminal but its rows and cursor. Its console_page_text
// has the same length up to there.
size_t console_plain_end(std::string_view bytes);

// The length of the bytes without a last character that is cut short (up to three bytes of a
// valid beginning), so text split there loses no character.
size_t utf8_whole_prefix(std::string_view bytes);

// Trims Unicode White_Space at both ends of valid UTF-8 text.
std::string trim_white_space(std::string_view text);

// A name made of raw bytes (a file name) as text JSON can carry, turning back into the same bytes.
// Valid UTF-8 stays as it is; each byte of an invalid sequence, and of a character in U+EF80..U+EFFF,
// becomes the private-use character U+EF00 + byte, so no two names share a text.
std::string raw_name_text(std::string_view bytes);

// The bytes a raw_name_text stands for: every U+EF80..U+EFFF becomes its byte again.
std::string raw_name_bytes(std::string_view text);
std::vector<std::string> raw_names_bytes(const std::vector<std::string>& texts);

// Full Unicode lower-casing (ICU's root locale, final sigma included) of UTF-8 text; invalid
// sequences become U+FFFD. ICU is opened on first use, so starts that never lower-case (the hook
// client) do not pay for loading it; stretches of ASCII take a fast road of their own.
std::string unicode_lower(std::string_view text);

// The byte length of the Unicode White_Space character at `at` in valid UTF-8 text; 0 for another.
size_t white_space_at(std::string_view text, size_t at);

// Unicode scalar values in valid UTF-8 text, and the text of its first `count` of them.
size_t utf8_length(std::string_view text);
std::string_view utf8_prefix(std::string_view text, size_t count);
// The runs of text between Unicode White_Space, as schedules and other typed fields are split.
std::vector<std::string_view> split_white_space(std::string_view text);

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

// The Unicode scalar values of valid UTF-8 text, and the text of a run of them.
std::u32string utf8_code_points(std::string_view text);
std::string utf8_from_code_points(std::u32string_view points);
