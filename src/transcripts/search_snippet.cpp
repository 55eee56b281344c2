/*
 * The match is looked for in a lower-cased copy, but the snippet is cut from the original, so its
 * letter case survives. Both are held as code points, so a position in the copy also indexes the
 * original as long as their lengths agree.
 */
#include "transcripts/search_snippet.hpp"

#include "core/utf8.hpp"

#include <algorithm>

namespace {

constexpr size_t context = 70;
constexpr size_t fallback_length = 140;
constexpr std::u32string_view ellipsis = U"\u2026";

std::u32string fold_white_space(std::u32string_view cut) {
    std::u32string folded;
    bool pending_blank = false;
    for (char32_t c : cut) {
        if (is_white_space_char(c)) {
            // White space at the start leaves no blank, and one still pending at the end is
            // dropped.
            pending_blank = !folded.empty();
            continue;
        }
        if (pending_blank)
            folded.push_back(U' ');
        pending_blank = false;
        folded.push_back(c);
    }
    return folded;
}

} // namespace

std::optional<std::string> search_snippet(std::string_view text, std::string_view query) {
    std::u32string chars = utf8_code_points(text);
    std::string lowered = unicode_lower(text);
    std::u32string lower = utf8_code_points(lowered);
    std::u32string needle = utf8_code_points(query);
    if (needle.empty() || lower.size() != chars.size()) {
        if (lowered.find(query) == std::string::npos)
            return std::nullopt;
        return utf8_from_code_points(std::u32string_view(chars).substr(0, fallback_length));
    }
    auto found = std::search(lower.begin(), lower.end(), needle.begin(), needle.end());
    if (found == lower.end())
        return std::nullopt;
    size_t at = static_cast<size_t>(found - lower.begin());
    // A 5-character match at 100 in a text of 300 is cut from 30 to 175, with an ellipsis on both
    // sides; a match at 70 or earlier is cut from 0 without a leading one.
    size_t from = at > context ? at - context : 0;
    size_t to = std::min(chars.size(), at + needle.size() + context);
    std::u32string snippet(at > context ? ellipsis : std::u32string_view());
    snippet += fold_white_space(std::u32string_view(chars).substr(from, to - from));
    if (at + needle.size() + context < chars.size())
        snippet.append(ellipsis);
    return utf8_from_code_points(snippet);
}
