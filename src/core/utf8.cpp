/*
 * Reads, repairs and rewrites UTF-8 at the level of bytes: it replaces invalid sequences, finds
 * safe places to cut, trims and splits on white space, and carries raw names through text and
 * back. Two layers lie beneath. sequence_at checks bytes strictly and serves the lossy decoding
 * and the search for a cut character, while sequence_length and decode_at trust the lead byte, so
 * what rests on them alone expects valid text. Nothing is kept between calls, and the string views
 * returned point into the caller's text, which must outlive them.
 */
#include "core/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// U+200B and U+FEFF are not in the set, so they count as text and survive trimming.
bool is_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Joins the payload bits without checking them; the caller must know that `length` bytes are
// there. E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
uint32_t decode_at(std::string_view text, size_t at, size_t length) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    case 3:
        return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    default:
        return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
    }
}

// Judges by the lead byte alone and does not validate: a stray continuation byte such as 0x80 also
// gets 2. Callers compare the result with the bytes they really have.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return 2;
}

} // namespace

namespace {

// A sequence that begins with a byte of 0x80 or above: its length when valid, else the length of
// its maximal invalid subpart (at least 1), with the length its lead byte asks for.
struct Sequence {
    size_t length;
    // Greater than `length` only when a sequence breaks off early; a byte that cannot lead has 1
    // in both.
    size_t wanted;
    bool valid;
};

Sequence sequence_at(std::string_view bytes, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte shuts out overlong forms (after E0 and F0), surrogates (after
        // ED) and values above U+10FFFF (after F4).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // Continuation bytes, C0, C1 and F5 upwards cannot begin a sequence, so each is an invalid
    // subpart of its own.
    if (length == 0)
        return {1, 1, false};
    size_t valid = 1;
    // Stops at the first byte that does not fit and leaves it for the next call. E2 82 41 yields
    // length 2 of 3 wanted, so the 41 is still read as a letter.
    for (size_t i = 1; i < length && at + i < bytes.size(); ++i) {
        unsigned char next = byte(at + i);
        bool ok = i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        if (!ok)
            break;
        ++valid;
    }
    return {valid, length, valid == length};
}

// Where the run of ASCII from `at` ends; with `no_nul`, a NUL ends it too. Eight bytes a step.
size_t ascii_end(std::string_view bytes, size_t at, bool no_nul) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    const size_t size = bytes.size();
    while (at + 8 <= size) {
        uint64_t word;
        // The copy allows a load from any alignment.
        std::memcpy(&word, bytes.data() + at, 8);
        uint64_t stop = word & highs;
        // Sets a high bit when some byte of the word is zero. A borrow may also mark a byte above
        // the zero one, which does no harm, since only zero or non-zero is asked here.
        if (no_nul)
            stop |= (word - ones) & ~word & highs;
        if (stop)
            break;
        at += 8;
    }
    // Finds the exact stop within the word that broke the loop, whatever the byte order, and
    // covers the last bytes that do not fill a word.
    while (at < size) {
        unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x80 || (no_nul && byte == 0))
            break;
        ++at;
    }
    return at;
}

std::string lossy(std::string_view bytes, bool no_nul) {
    // Pure ASCII, and the empty input, is copied in one go.
    size_t at = ascii_end(bytes, 0, no_nul);
    if (at == bytes.size())
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 16);
    text.append(bytes.substr(0, at));
    while (at < bytes.size()) {
        size_t run = ascii_end(bytes, at, no_nul);
        text.append(bytes.substr(at, run - at));
        at = run;
        if (at == bytes.size())
            break;
        // Reached only with `no_nul`, as otherwise ascii_end runs over a NUL like any other ASCII
        // byte.
        if (bytes[at] == 0) {
            ++at;
            continue;
        }
        Sequence sequence = sequence_at(bytes, at);
        text.append(sequence.valid ? bytes.substr(at, sequence.length) : replacement);
        at += sequence.length;
    }
    return text;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) { return lossy(bytes, false); }

std::string console_page_text(std::string_view bytes) { return lossy(bytes, true); }

// Stops at the first control byte such as ESC, at DEL and at any byte from 0x80; "ok" followed by
// ESC gives 2.
size_t console_plain_end(std::string_view bytes) {
    size_t at = 0;
    for (; at < bytes.size(); ++at) {
        unsigned char byte = static_cast<unsigned char>(bytes[at]);
        bool printable = byte >= 0x20 && byte < 0x7f;
        if (!printable && byte != '\t' && byte != '\n' && byte != '\r')
            break;
    }
    return at;
}

size_t utf8_whole_prefix(std::string_view bytes) {
    size_t lead = bytes.size();
    // Steps back over at most three continuation bytes, the most a character can have, leaving
    // `lead` just past the candidate lead byte.
    while (lead > 0 && bytes.size() - lead < 3 &&
           (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0 || static_cast<unsigned char>(bytes[lead - 1]) < 0xC0)
        return bytes.size();
    Sequence last = sequence_at(bytes, lead - 1);
    // Only a good beginning that runs to the very end and wants more is held back. For 61 E2 82
    // the sequence at 1 has 2 of 3 bytes, so the result is 1. Bytes that no continuation could
    // mend are kept, or they would be held back for ever.
    bool cut = !last.valid && lead - 1 + last.length == bytes.size() && last.wanted > last.length;
    return cut ? lead - 1 : bytes.size();
}

std::string trim_white_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length = sequence_length(static_cast<unsigned char>(text[begin]));
        if (begin + length > text.size() || !is_white_space(decode_at(text, begin, length)))
            break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        // Going backwards, the lead byte must be found first, and never before `begin`, so text of
        // white space alone ends with both offsets equal.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        size_t length = end - start;
        if (length != sequence_length(static_cast<unsigned char>(text[start])) ||
            !is_white_space(decode_at(text, start, length)))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

namespace {

constexpr uint32_t escape_base = 0xEF00;

// Writes the three-byte form only, which fits the escapes U+EF80 to U+EFFF: byte 0x80 becomes EE
// BE 80.
void append_utf8(std::string& out, uint32_t code) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

// The length of the valid UTF-8 sequence at `at`, 0 when there is none.
size_t valid_length(std::string_view bytes, size_t at) {
    std::string_view rest = bytes.substr(at);
    // Four bytes are enough for any sequence. Decoding leaves a valid one unchanged, so equal
    // leading bytes prove it valid; a real U+FFFD in the input passes too.
    std::string decoded = utf8_lossy(rest.substr(0, std::min<size_t>(4, rest.size())));
    size_t length = sequence_length(static_cast<unsigned char>(rest[0]));
    if (length > rest.size() || decoded.compare(0, length, rest.substr(0, length)) != 0)
        return 0;
    return length;
}

} // namespace

std::string raw_name_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        size_t length = valid_length(bytes, at);
        // Characters that look like escapes are escaped themselves, or raw_name_bytes would turn
        // them into single bytes. EE BE 80 becomes U+EFEE, U+EFBE, U+EF80.
        bool escaped_range = length == 3 && decode_at(bytes, at, 3) >= escape_base + 0x80 &&
                             decode_at(bytes, at, 3) <= escape_base + 0xFF;
        if (length > 0 && !escaped_range) {
            text.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        // An invalid sequence advances one byte at a time. ASCII is always valid, so the bytes
        // escaped here are all 0x80 or above.
        size_t count = length > 0 ? length : 1;
        for (size_t i = 0; i < count; ++i)
            append_utf8(text, escape_base + static_cast<unsigned char>(bytes[at + i]));
        at += count;
    }
    return text;
}

std::string raw_name_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        // Every escape begins with EE, so the cheap test spares the decoding elsewhere; other
        // characters sharing that lead are copied byte by byte.
        if (at + 3 <= text.size() && static_cast<unsigned char>(text[at]) == 0xEE) {
            uint32_t code = decode_at(text, at, 3);
            if (code >= escape_base + 0x80 && code <= escape_base + 0xFF) {
                bytes.push_back(static_cast<char>(code - escape_base));
                at += 3;
                continue;
            }
        }
        bytes.push_back(text[at++]);
    }
    return bytes;
}

std::vector<std::string> raw_names_bytes(const std::vector<std::string>& texts) {
    std::vector<std::string> names;
    names.reserve(texts.size());
    for (const std::string& text : texts)
        names.push_back(raw_name_bytes(text));
    return names;
}

// `at` must lie inside the text, as its byte is read before any check.
size_t white_space_at(std::string_view text, size_t at) {
    size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    if (at + length > text.size())
        return 0;
    return is_white_space(decode_at(text, at, length)) ? length : 0;
}

size_t utf8_length(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string_view utf8_prefix(std::string_view text, size_t count) {
    size_t at = 0;
    // The count drops only at bytes that begin a character, and the loop stops at the first one
    // past the count. With C3 A9 61 and a count of 1 the prefix is 2 bytes; a count beyond the
    // text gives all of it.
    for (; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && count-- == 0)
            break;
    return text.substr(0, at);
}
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    // npos means that no word is open, so a run of white space adds no empty words.
    size_t word = std::string_view::npos;
    while (at < text.size()) {
        if (size_t blank = white_space_at(text, at)) {
            if (word != std::string_view::npos)
                words.push_back(text.substr(word, at - word));
            word = std::string_view::npos;
            at += blank;
            continue;
        }
        if (word == std::string_view::npos)
            word = at;
        at += sequence_length(static_cast<unsigned char>(text[at]));
    }
    if (word != std::string_view::npos)
        words.push_back(text.substr(word));
    return words;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

CodePoint code_point_at(std::string_view text, size_t at) {
    // The length is held to what remains, so neither the decoding nor a caller stepping by it goes
    // past the end.
    size_t length = std::min(sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
    return {decode_at(text, at, length), length};
}

bool is_white_space_char(uint32_t c) { return is_white_space(c); }

// The bytes after a lead are read without a bounds check, so text of unknown origin has to go
// through utf8_lossy first.
std::u32string utf8_code_points(std::string_view valid) {
    std::u32string points;
    points.reserve(valid.size());
    auto byte = [&](size_t i) { return static_cast<unsigned char>(valid[i]); };
    for (size_t at = 0; at < valid.size();) {
        unsigned char lead = byte(at);
        if (lead < 0x80) {
            points.push_back(lead);
            at += 1;
        } else if (lead < 0xE0) {
            points.push_back((lead & 0x1Fu) << 6 | (byte(at + 1) & 0x3Fu));
            at += 2;
        } else if (lead < 0xF0) {
            points.push_back((lead & 0x0Fu) << 12 | (byte(at + 1) & 0x3Fu) << 6 | (byte(at + 2) & 0x3Fu));
            at += 3;
        } else {
            points.push_back((lead & 0x07u) << 18 | (byte(at + 1) & 0x3Fu) << 12 |
                             (byte(at + 2) & 0x3Fu) << 6 | (byte(at + 3) & 0x3Fu));
            at += 4;
        }
    }
    return points;
}

// Picks the shortest form for each value, as U+20AC falls below 0x10000 and becomes E2 82 AC.
// Values are not checked: a surrogate would come out as three bytes that sequence_at rejects.
std::string utf8_from_code_points(std::u32string_view points) {
    std::string out;
    out.reserve(points.size());
    for (char32_t c : points) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
