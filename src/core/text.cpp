/*
 * Text helpers that work on bytes and return new strings, apart from split_words, whose views
 * point into the caller's text, and append_html_escaped, which adds to a buffer it is given. Case
 * changes and the trimming functions look at ASCII alone, so UTF-8 sequences pass through them
 * whole. short_id, quoted_literal and is_valid_utf8 do look at multi-byte sequences. No state is
 * kept between calls, so the order of calls does not matter.
 */
#include "core/text.hpp"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>

std::string to_upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` is found at every position without moving `at` forward, so the loop below
    // would never end.
    if (from.empty())
        return std::string(text);
    std::string out;
    size_t at = 0;
    // The search goes on behind the hit in the source, so inserted text is never searched again:
    // "a" replaced by "aa" turns "aba" into "aabaa".
    for (size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
        out.append(text.substr(at, hit - at));
        out.append(to);
    }
    out.append(text.substr(at));
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t hit; (hit = text.find(separator, at)) != std::string_view::npos; at = hit + 1)
        parts.emplace_back(text.substr(at, hit - at));
    // What follows the last separator is a part even when it is empty: "a,,b," gives "a", "", "b"
    // and "", and an empty text gives one empty part.
    parts.emplace_back(text.substr(at));
    return parts;
}

std::string trim(std::string_view text) {
    // A narrower set than trim_end's: vertical tab and form feed stay.
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::string trim_end(std::string_view text) {
    size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::optional<uint64_t> decimal_u64(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes neither blanks nor a sign for an unsigned type and stops at the first
    // character it can't use. "12x" therefore parses as 12 but leaves `end` before the x and is
    // refused; a value beyond 64 bits sets `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The words are views into `text`, so its storage must outlive them.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        // isspace is undefined for negative values, which bytes from 0x80 up have where char is
        // signed; hence the cast.
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        // Blanks at the end of the text leave an empty run here, which is no word.
        if (at > start)
            words.push_back(text.substr(start, at - start));
    }
    return words;
}

std::string pad_right(std::string_view text, size_t width) {
    std::string out(text);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

std::string short_id(std::string_view id, size_t count) {
    // Cut on a character boundary so a log line never holds half a UTF-8 sequence.
    size_t at = 0;
    for (size_t chars = 0; at < id.size() && chars < count; ++chars) {
        ++at;
        // Bytes of the form 10xxxxxx continue a character, so they go along with its first byte
        // and don't count towards `count`.
        while (at < id.size() && (static_cast<unsigned char>(id[at]) & 0xC0) == 0x80)
            ++at;
    }
    return std::string(id.substr(0, at));
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string quoted_literal(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char code[16];
        // In the named cases `continue` moves the for loop on to the next byte; only the default
        // case reaches the code below the switch.
        switch (c) {
        case '\\':
            out += "\\\\";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\0':
            out += "\\0";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(code, sizeof code, "\\u{%x}", c);
            out += code;
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // The second block of control characters, U+0080 to U+009F.
            std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
            out += code;
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110
        // four. A stray continuation byte or one from 0xF8 up gives 0 and is refused.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // A code point must use its shortest form: C0 80 decodes to 0 in two bytes and is refused.
        bool overlong =
            (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        // Surrogates belong to UTF-16 and are not characters of their own.
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Apostrophes stay as they are, so an attribute value that holds the result must be enclosed in
// double quotes.
void append_html_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
}

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_html_escaped(out, text);
    return out;
}
