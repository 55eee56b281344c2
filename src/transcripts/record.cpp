/*
 * Turns one JSON line into a TranscriptRecord by walking the keys of each object once and copying
 * out the fields it knows. RecordDetail is passed down to the nested readers and decides which
 * costly parts are converted. The parsed elements refer to memory the parser reuses on its next
 * call, so strings and JSON trees are copied before a record is returned. Input needs readable
 * padding behind it: parse makes a padded copy, while parse_in_place uses the caller's buffer when
 * that is large enough.
 */
#include "transcripts/record.hpp"

#include <simdjson.h>

// The DOM parser picks the best SIMD kernel of this CPU at run time (the on-demand API is fixed to
// what the build targets) and validates the whole line, so a line that is not one JSON value drops.
namespace dom = simdjson::dom;
using simdjson::SUCCESS;

namespace {

// Leaves `out` untouched when the value is no string, so a default stays, and so does a text set
// by an earlier duplicate key.
void read_text(dom::element value, std::string& out) {
    std::string_view text;
    if (value.get_string().get(text) == SUCCESS)
        out.assign(text);
}

void read_bool(dom::element value, bool& out) {
    bool flag;
    if (value.get_bool().get(flag) == SUCCESS)
        out = flag;
}

// A non-negative JSON integer, else 0: a fraction (12.0), a negative number or a text counts nothing.
uint64_t read_count(dom::element value) {
    uint64_t count;
    return value.is_uint64() && value.get_uint64().get(count) == SUCCESS ? count : 0;
}

// Builds a separate tree that outlives the parser's document. It recurses once per nesting level,
// and a duplicate key keeps its last value.
Json to_json(dom::element value) {
    switch (value.type()) {
    case dom::element_type::OBJECT: {
        Json object = Json::object();
        for (auto [key, item] : dom::object(value))
            object[std::string(key)] = to_json(item);
        return object;
    }
    case dom::element_type::ARRAY: {
        Json array = Json::array();
        for (dom::element item : dom::array(value))
            array.push_back(to_json(item));
        return array;
    }
    case dom::element_type::STRING:
        return std::string(std::string_view(value));
    case dom::element_type::INT64:
        return int64_t(value);
    // Reached just for integers too large for int64_t, such as 9223372036854775808; simdjson
    // reports smaller ones, such as 5, as INT64.
    case dom::element_type::UINT64:
        return uint64_t(value);
    case dom::element_type::DOUBLE:
        return double(value);
    case dom::element_type::BOOL:
        return bool(value);
    case dom::element_type::NULL_VALUE:
        return nullptr;
    }
    // Follows the switch for a type value that matches no case.
    return nullptr;
}

Json to_json_object(dom::element value) { return value.is_object() ? to_json(value) : Json(nullptr); }

UsageCounts read_usage(dom::object usage) {
    UsageCounts counts;
    for (auto [key, value] : usage) {
        if (key == "input_tokens") {
            counts.input_tokens = read_count(value);
        } else if (key == "output_tokens") {
            counts.output_tokens = read_count(value);
        } else if (key == "cache_read_input_tokens") {
            counts.cache_read_input_tokens = read_count(value);
        } else if (key == "cache_creation_input_tokens") {
            counts.cache_creation_input_tokens = read_count(value);
        } else if (key == "cache_creation") {
            // Both counts are cleared first, so a repeated "cache_creation" cannot mix old and new
            // numbers, and one that is no object leaves 0 in both.
            counts.ephemeral_1h_input_tokens = 0;
            counts.ephemeral_5m_input_tokens = 0;
            dom::object creation;
            if (value.get_object().get(creation) != SUCCESS)
                continue;
            for (auto [name, count] : creation) {
                if (name == "ephemeral_1h_input_tokens")
                    counts.ephemeral_1h_input_tokens = read_count(count);
                else if (name == "ephemeral_5m_input_tokens")
                    counts.ephemeral_5m_input_tokens = read_count(count);
            }
        }
    }
    return counts;
}

ContentPart read_part(dom::object object, RecordDetail detail) {
    ContentPart part;
    for (auto [key, value] : object) {
        if (key == "type") {
            read_text(value, part.type);
        } else if (key == "text") {
            // Keeps an empty text apart from a missing one, which `text` alone cannot show.
            part.has_text = value.is_string();
            read_text(value, part.text);
        } else if (detail == RecordDetail::Text) {
            continue;
        } else if (key == "id") {
            read_text(value, part.id);
        } else if (key == "name") {
            read_text(value, part.name);
        } else if (key == "input") {
            part.input = to_json_object(value);
        } else if (key == "tool_use_id") {
            read_text(value, part.tool_use_id);
        } else if (key == "content") {
            // Converted whatever its type, since a tool result may be a string or an array of
            // parts.
            part.content = to_json(value);
        } else if (key == "is_error") {
            read_bool(value, part.is_error);
        } else if (key == "source") {
            dom::object source;
            if (value.get_object().get(source) != SUCCESS)
                continue;
            for (auto [name, item] : source) {
                if (name == "media_type")
                    read_text(item, part.media_type);
                else if (name == "data")
                    read_text(item, part.data);
            }
        }
    }
    return part;
}

// Clears the three content fields before reading, so that after a duplicate "content" key they
// describe the last value alone. A number, null or object leaves them cleared.
void read_content(dom::element value, TranscriptRecord& record, RecordDetail detail) {
    record.content_text.reset();
    record.content_parts.clear();
    record.content_array = false;
    if (value.is_string()) {
        record.content_text = std::string(std::string_view(value));
        return;
    }
    dom::array parts;
    if (value.get_array().get(parts) != SUCCESS)
        return;
    // Set before the items are read, so an empty array, or one without any object in it, still
    // shows as an array.
    record.content_array = true;
    for (dom::element item : parts) {
        dom::object object;
        // Items that are no objects are left out, so an index into content_parts may differ from
        // the one in the JSON array.
        if (item.get_object().get(object) == SUCCESS)
            record.content_parts.push_back(read_part(object, detail));
    }
}

void read_message(dom::object message, TranscriptRecord& record, RecordDetail detail) {
    record.has_message = true;
    for (auto [key, value] : message) {
        if (key == "model") {
            read_text(value, record.model);
        } else if (key == "id") {
            read_text(value, record.message_id);
        } else if (key == "usage") {
            dom::object usage;
            if (value.get_object().get(usage) == SUCCESS)
                record.usage = read_usage(usage);
            else
                record.usage.reset();
        } else if (key == "content" && detail != RecordDetail::Plain) {
            read_content(value, record, detail);
        }
    }
}

} // namespace

// Keeps simdjson out of the header. The parser's memory and the copy buffer are reused from line
// to line, which saves allocations but means one object must not parse on two threads at once.
struct TranscriptParser::Impl {
    RecordDetail detail;
    dom::parser parser;
    std::string copy;

    std::optional<TranscriptRecord> parse(std::string_view line);
};

std::optional<TranscriptRecord> TranscriptParser::Impl::parse(std::string_view line) {
    dom::element root;
    // The `false` tells simdjson not to make its own padded copy. It may read up to padding()
    // bytes past the line, so both public methods have to ensure these are readable.
    if (parser.parse(line.data(), line.size(), false).get(root) != SUCCESS)
        return std::nullopt;
    dom::object object;
    if (root.get_object().get(object) != SUCCESS)
        return std::nullopt;
    TranscriptRecord record;
    for (auto [key, value] : object) {
        if (key == "type") {
            read_text(value, record.type);
        } else if (key == "message") {
            dom::object message;
            if (value.get_object().get(message) == SUCCESS)
                read_message(message, record, detail);
        } else if (key == "timestamp") {
            read_text(value, record.timestamp);
        } else if (key == "cwd") {
            read_text(value, record.cwd);
        } else if (key == "isSidechain") {
            read_bool(value, record.is_sidechain);
        } else if (key == "isMeta") {
            read_bool(value, record.is_meta);
        } else if (key == "permissionMode") {
            // Set just for a string, so a missing mode differs from an empty one.
            std::string_view mode;
            if (value.get_string().get(mode) == SUCCESS)
                record.permission_mode = std::string(mode);
        } else if (key == "customTitle") {
            read_text(value, record.custom_title);
        } else if (key == "aiTitle") {
            read_text(value, record.ai_title);
        } else if (key == "totalCostUSD") {
            double total;
            // Whole numbers count as well: 3 is stored as 3.0. A number written as text is
            // ignored.
            if (value.is_number() && value.get_double().get(total) == SUCCESS)
                record.total_cost_usd = total;
        } else if (key == "content") {
            read_text(value, record.queue_content);
        } else if (detail == RecordDetail::Content && key == "toolUseResult") {
            record.tool_use_result = to_json_object(value);
        } else if (detail == RecordDetail::Content && key == "attachment") {
            record.attachment = to_json_object(value);
        }
    }
    return record;
}

bool is_conversation_record(const TranscriptRecord& record) {
    return record.type == "user" || record.type == "assistant";
}

TranscriptParser::TranscriptParser(RecordDetail detail) : impl_(std::make_unique<Impl>()) {
    impl_->detail = detail;
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header just
// declares that type.
TranscriptParser::~TranscriptParser() = default;

size_t TranscriptParser::padding() { return simdjson::SIMDJSON_PADDING; }

std::optional<TranscriptRecord> TranscriptParser::parse(std::string_view line) {
    // Reserving before the assign makes the buffer big enough for the line and its padding: a line
    // of 100 bytes gets room for at least 100 + padding(). The buffer is kept for later calls.
    impl_->copy.reserve(line.size() + padding());
    impl_->copy.assign(line);
    return impl_->parse(impl_->copy);
}

std::optional<TranscriptRecord> TranscriptParser::parse_in_place(std::string_view line, size_t capacity) {
    // Too little room is no error: the line then takes the copying path and gives the same record.
    if (capacity < line.size() + padding())
        return parse(line);
    return impl_->parse(line);
}
