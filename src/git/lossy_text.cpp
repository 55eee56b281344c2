/*
 * Makes valid UTF-8 out of arbitrary bytes by putting U+FFFD in place of malformed sequences, and
 * trims Unicode white space from both ends of a text. The conversion checks every sequence against
 * the ranges its lead byte allows. The trimming does not validate: it takes lengths from the lead
 * byte and compares the decoded code points with the white space list.
 */
#include "git/lossy_text.hpp"

#include <cstdint>

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Length of the sequence a lead byte starts and the allowed range of its second byte; 0 for no lead.
struct Lead {
    int length = 0;
    // These bounds hold for the second byte alone; later bytes may be anything from 0x80 to 0xBF.
    unsigned char low = 0x80, high = 0xBF;
};

Lead lead_of(unsigned char byte) {
    // 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes.
    if (in_range(byte, 0xC2, 0xDF))
        return {2};
    // A second byte below 0xA0 would be an overlong form of a shorter sequence.
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    // Stopping at 0x9F keeps out the surrogates U+D800 to U+DFFF.
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    // This range also covers 0xE0 and 0xED, so their narrower cases must be tested first.
    if (in_range(byte, 0xE1, 0xEF))
        return {3};
    // As with 0xE0, the raised lower bound rules out overlong forms.
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (in_range(byte, 0xF1, 0xF3))
        return {4};
    // Stopping at 0x8F keeps the value at or below U+10FFFF.
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {};
}

bool is_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The caller makes sure that `length` bytes are there. C2 A0 gives 0x02 << 6 | 0x20 = 0xA0, the
// no-break space.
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

// Looks at the lead byte only, so a stray continuation byte also counts as 2.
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

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII are the common case: copy them whole.
        size_t ascii_end = i;
        while (ascii_end < bytes.size() && static_cast<unsigned char>(bytes[ascii_end]) < 0x80)
            ++ascii_end;
        out.append(bytes.substr(i, ascii_end - i));
        i = ascii_end;
        if (i >= bytes.size())
            break;
        Lead lead = lead_of(static_cast<unsigned char>(bytes[i]));
        if (lead.length == 0) {
            out.append(replacement);
            ++i;
            continue;
        }
        // Counts the bytes accepted so far, the lead included, and serves as the step forward
        // whether or not the sequence is complete.
        size_t taken = 1;
        bool valid = true;
        for (; taken < static_cast<size_t>(lead.length); ++taken) {
            if (i + taken >= bytes.size()) {
                valid = false;
                break;
            }
            auto next = static_cast<unsigned char>(bytes[i + taken]);
            bool fits = taken == 1 ? in_range(next, lead.low, lead.high) : in_range(next, 0x80, 0xBF);
            if (!fits) {
                valid = false;
                break;
            }
        }
        if (valid)
            out.append(bytes.substr(i, taken));
        else
            out.append(replacement);
        // A byte that does not fit is not consumed but examined again as a new start. E2 82 41
        // stops at 41 with two bytes taken, which gives one replacement and then "A".
        i += taken;
    }
    return out;
}

std::string trim_white_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length = sequence_length(static_cast<unsigned char>(text[begin]));
        // The length is tested first, so a sequence cut off at the end is never decoded past the
        // text.
        if (begin + length > text.size() || !is_white_space(decode_at(text, begin, length)))
            break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        // Steps back over continuation bytes to the lead: for E3 80 80 it moves two bytes, finds
        // length 3 and trims U+3000.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        size_t length = end - start;
        // A length that disagrees with the lead byte means a malformed tail, which ends the
        // trimming and stays in the text.
        if (length != sequence_length(static_cast<unsigned char>(text[start])) ||
            !is_white_space(decode_at(text, start, length)))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}
