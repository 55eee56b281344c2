/*
 * Turns message content into plain text and cuts that text to what the digest keeps. One group
 * joins the texts of a message, from raw JSON or from a parsed record; another clips to a length,
 * and the rest picks out tagged sections and checks task ids. The functions share no state and
 * report absent text as an empty result.
 */
#include "transcripts/digest_text.hpp"

#include "core/utf8.hpp"
#include "transcripts/record.hpp"
#include "transcripts/transcript.hpp"

namespace {

// The ellipsis counts towards `n`: "abcdefg" with 5 becomes "abcd…". The test for 0 keeps `n - 1`
// from wrapping round to a huge size.
std::string clipped(std::string text, size_t n) {
    if (utf8_length(text) <= n)
        return text;
    return std::string(utf8_prefix(text, n == 0 ? 0 : n - 1)) + "…";
}

} // namespace

std::string text_clip(std::string_view text, size_t n) {
    for (std::string_view line : transcript_lines(text)) {
        std::string trimmed = trim_white_space(line);
        if (!trimmed.empty())
            return clipped(std::move(trimmed), n);
    }
    return {};
}

std::string whole_text_clip(std::string_view text, size_t n) { return clipped(trim_white_space(text), n); }

std::string message_text(const Json& content) {
    if (content.is_string())
        return content.get<std::string>();
    if (!content.is_array())
        return {};
    std::string text;
    // A flag rather than a test for empty `text`, because the first text may itself be empty: ""
    // and "b" join to "\nb".
    bool first = true;
    for (const Json& element : content) {
        if (!element.is_object())
            continue;
        const Json* given = nullptr;
        // `text` goes first, and `content` is tried only when `text` is missing or not a string.
        // Elements with neither add no separator.
        if (auto found = element.find("text"); found != element.end() && found->is_string())
            given = &*found;
        else if (auto other = element.find("content"); other != element.end() && other->is_string())
            given = &*other;
        if (!given)
            continue;
        if (!first)
            text += "\n";
        text += given->get_ref<const std::string&>();
        first = false;
    }
    return text;
}

std::string record_message_text(const TranscriptRecord& record) {
    if (record.content_text)
        return *record.content_text;
    std::string text;
    bool first = true;
    for (const ContentPart& part : record.content_parts) {
        const std::string* given = nullptr;
        // `has_text` tells an empty text from a missing one, so an empty text still takes its
        // place in the join.
        if (part.has_text)
            given = &part.text;
        else if (part.content.is_string())
            given = &part.content.get_ref<const std::string&>();
        if (!given)
            continue;
        if (!first)
            text += "\n";
        text += *given;
        first = false;
    }
    return text;
}

std::vector<std::string> extract_tagged_sections(std::string_view text, std::string_view tag) {
    std::string open = "<" + std::string(tag) + ">";
    std::string close = "</" + std::string(tag) + ">";
    std::vector<std::string> sections;
    size_t at = 0;
    for (;;) {
        size_t begin = text.find(open, at);
        if (begin == std::string_view::npos)
            break;
        begin += open.size();
        size_t end = text.find(close, begin);
        // An open tag without its close ends the search: "<id>x</id><id>y" with tag "id" gives
        // just "x".
        if (end == std::string_view::npos)
            break;
        sections.push_back(trim_white_space(text.substr(begin, end - begin)));
        // Resuming behind the close tag keeps sections from overlapping and moves each round
        // forward.
        at = end + close.size();
    }
    return sections;
}

bool is_task_id(std::string_view id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}
