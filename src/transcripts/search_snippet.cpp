#include "transcripts/search_snippet.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t context = 70;
constexpr size_t fallback_length = 140;
constexpr std::string_view ellipsis = "\u2026";

// The code points of valid UTF-8 text; `starts`, when given, gets each one's byte offset.
std::vector<uint32_t> code_points(std::string_view text, std::vector<size_t>* starts = nullptr) {
    std::vector<uint32_t> points;
    for (size_t at = 0; at < text.size();) {
        CodePoint point = code_point_at(text, at);
        points.push_back(point.value);
        if (starts)
            starts->push_back(at);
        at += std::max<size_t>(1, point.length);
    }
    if (starts)
        starts->push_back(text.size());
    return points;
}

std::string folded(std::string_view cut) {
    std::vector<std::string> words;
    for (std::string_view word : split_white_space(cut))
        words.emplace_back(word);
    return join(words, " ");
}

} // namespace

std::optional<std::string> search_snippet(std::string_view text, std::string_view query) {
    std::vector<size_t> starts;
    std::vector<uint32_t> chars = code_points(text, &starts);
    std::string lowered = unicode_lower(text);
    std::vector<uint32_t> lower = code_points(lowered);
    std::vector<uint32_t> needle = code_points(query);
    if (needle.empty() || lower.size() != chars.size()) {
        if (lowered.find(query) == std::string::npos)
            return std::nullopt;
        return std::string(utf8_prefix(text, fallback_length));
    }
    auto found = std::search(lower.begin(), lower.end(), needle.begin(), needle.end());
    if (found == lower.end())
        return std::nullopt;
    size_t at = static_cast<size_t>(found - lower.begin());
    size_t from = at > context ? at - context : 0;
    size_t to = std::min(chars.size(), at + needle.size() + context);
    std::string snippet(at > context ? ellipsis : "");
    snippet += folded(text.substr(starts[from], starts[to] - starts[from]));
    if (at + needle.size() + context < chars.size())
        snippet += ellipsis;
    return snippet;
}
