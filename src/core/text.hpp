#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::vector<std::string> split(std::string_view text, char separator);
std::string trim(std::string_view text);
// Without the blanks (" \t\r\n\v\f") at its end.
std::string trim_end(std::string_view text);

// The runs of non-blank characters (blanks as isspace sees them).
std::vector<std::string_view> split_words(std::string_view text);

// The value of a text of decimal digits alone that fits 64 bits; none for anything else.
std::optional<uint64_t> decimal_u64(std::string_view text);

// "abc" padded with blanks to `width` columns; a longer text is kept whole.
std::string pad_right(std::string_view text, size_t width);

// The first `count` characters of an id, as log lines name consoles and sessions.
std::string short_id(std::string_view id, size_t count = 8);

// The text as a quoted literal: enclosed in double quotes, `\` and `"` escaped.
std::string debug_quoted(std::string_view text);

// The text as a quoted literal with escapes: `\\`, `"`, tab, CR, LF, NUL by name, other control
// characters (C0, DEL and C1) as \u{hex}. For names and arguments shown in errors and log lines.
std::string quoted_literal(std::string_view text);

bool is_valid_utf8(std::string_view text);

// `&`, `<`, `>` and `"` as character references: safe in HTML text and in quoted attribute values.
void append_html_escaped(std::string& out, std::string_view text);
std::string html_escaped(std::string_view text);

std::string base64_encode(std::string_view bytes);
std::string base64_decode(std::string_view text);

// Standard Base64 with its "=" padding present and canonical (unused bits zero); the error
// describes the first fault.
Result<std::string> base64_decode_strict(std::string_view text);

// Base64url (the URL and file name alphabet) without padding; the decoder refuses "=" and a last
// symbol with bits left over.
std::string base64url_encode(std::string_view bytes);
Result<std::string> base64url_decode(std::string_view text);
