/*
 * Cuts git's output into pieces and reads decimal numbers from it. The pieces are views into the
 * caller's text, which must outlive them.
 */
#include "git/fields.hpp"

#include "core/utf8.hpp"

#include <charconv>
#include <string>

std::vector<std::string_view> split_at_most(std::string_view text, char separator, size_t limit) {
    std::vector<std::string_view> pieces;
    // Stops one piece short of the limit, so that the rest can be the last piece: "a:b:c" with
    // limit 2 gives "a" and "b:c".
    while (pieces.size() + 1 < limit) {
        size_t at = text.find(separator);
        if (at == std::string_view::npos)
            break;
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    pieces.push_back(text);
    return pieces;
}

std::vector<std::string_view> split_nul(std::string_view text) {
    std::vector<std::string_view> fields;
    // The `<=` lets the loop run once more after a final NUL: "a", NUL gives "a" and an empty
    // piece, and empty text gives one empty piece.
    for (size_t at = 0; at <= text.size();) {
        size_t nul = text.find('\0', at);
        if (nul == std::string_view::npos)
            nul = text.size();
        fields.push_back(text.substr(at, nul - at));
        at = nul + 1;
    }
    return fields;
}

std::optional<uint64_t> read_unsigned(std::string_view text) {
    std::string trimmed = trim_white_space(text);
    std::string_view digits = trimmed;
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be digits: "12x", "-1", an empty text and a number beyond 64 bits all
    // give no value.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

uint64_t seconds_to_ms(std::string_view text) { return read_unsigned(text).value_or(0) * 1000; }
