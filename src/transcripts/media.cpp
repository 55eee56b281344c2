/*
 * Collects the images found in a session's tool results by one forward pass over the transcript
 * tail. The order matters: a call's id and tool name are stored when its record is met, so that a
 * later result can look the name up. Each image element is checked and turned into a data URL
 * before it joins a bounded queue, which is reversed on return. The lines are views into one text
 * buffer, which has to stay alive and unchanged during the pass.
 */
#include "transcripts/media.hpp"

#include "transcripts/digest.hpp"
#include "transcripts/json_fields.hpp"
#include "transcripts/record.hpp"
#include "transcripts/text_find.hpp"
#include "transcripts/transcript.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>

namespace {

constexpr uint32_t default_limit = 8;
constexpr uint32_t most_images = 24;
constexpr size_t most_data_bytes = 3145728; // 3 MiB of Base64 text

constexpr std::array<std::string_view, 4> shown_types = {"image/png", "image/jpeg", "image/gif",
                                                         "image/webp"};

// Base64 symbols, then at most two "=".
bool is_base64_text(std::string_view data) {
    // Strips the padding first, so a "=" left over fails the symbol test: "QQ==" passes, "Q=Q="
    // and "Q===" do not. An empty text passes.
    size_t end = data.size();
    for (int padding = 0; padding < 2 && end > 0 && data[end - 1] == '='; ++padding)
        --end;
    return std::all_of(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/';
    });
}

// The data URL of an image part, or nothing when it is no picture we show.
std::optional<std::string> image_url(const Json& element) {
    if (json_text(element, "type") != "image")
        return std::nullopt;
    const Json& source = json_member(element, "source");
    const std::string* media_type = json_string(source, "media_type");
    const std::string* data = json_string(source, "data");
    if (!media_type || !data || std::ranges::find(shown_types, *media_type) == shown_types.end())
        return std::nullopt;
    // The size is compared first, so an oversized text is turned down without a scan of its
    // symbols. Exactly 3145728 bytes still pass.
    if (data->size() > most_data_bytes || !is_base64_text(*data))
        return std::nullopt;
    return "data:" + *media_type + ";base64," + *data;
}

// Parsing is spared for lines that can hold neither a picture nor a tool call.
bool may_hold_media(std::string_view line) {
    return contains_text(line, "\"image\"") || contains_text(line, "\"tool_use\"");
}

} // namespace

Json session_image_to_json(const SessionImage& image) {
    return Json{{"ms", image.ms}, {"tool", image.tool}, {"url", image.url}};
}

std::vector<SessionImage> session_media(const std::string& session, std::optional<uint32_t> limit) {
    // No limit gives 8, 100 gives 24, and 0 leaves before the transcript is read.
    size_t kept = std::min(limit.value_or(default_limit), most_images);
    auto transcript = find_transcript(claude_projects_dir(), session);
    if (!transcript || kept == 0)
        return {};
    const std::string text = transcript_tail_text(*transcript);
    const char* readable_end = text.data() + text.size();
    TranscriptParser parser(RecordDetail::Message);
    std::unordered_map<std::string, std::string> tool_names; // call id -> tool name
    std::deque<SessionImage> images;                         // oldest first
    for (std::string_view line : transcript_lines(text)) {
        if (!may_hold_media(line))
            continue;
        // The capacity runs to the end of the whole tail, not of the line. Lines near the end may
        // lack the parser's padding; parse_in_place copies those.
        auto record = parser.parse_in_place(line, static_cast<size_t>(readable_end - line.data()));
        if (!record || !is_conversation_record(*record))
            continue;
        for (const ContentPart& part : record->content_parts) {
            if (part.type == "tool_use") {
                tool_names[part.id] = part.name;
                continue;
            }
            // A result whose content is a plain string has no elements to look through.
            if (part.type != "tool_result" || !part.content.is_array())
                continue;
            auto name = tool_names.find(part.tool_use_id);
            for (const Json& element : part.content) {
                auto url = image_url(element);
                if (!url)
                    continue;
                images.push_back({transcript_time_ms(record->timestamp),
                                  name == tool_names.end() ? std::string() : name->second, std::move(*url)});
                // Dropping the oldest here keeps memory bounded: with 8 kept, the ninth image
                // pushes out the first.
                if (images.size() > kept)
                    images.pop_front();
            }
        }
    }
    return {images.rbegin(), images.rend()};
}
