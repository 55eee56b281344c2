#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One transcript line as the readers of this program see it. Fields are read leniently: one of
// the wrong JSON type counts as missing (empty text, false, none). Other fields are ignored.

// The token counts of an assistant message's `usage`, each a non-negative integer or 0.
struct UsageCounts {
    uint64_t input_tokens = 0;
    uint64_t output_tokens = 0;
    uint64_t cache_read_input_tokens = 0;
    uint64_t cache_creation_input_tokens = 0;
    uint64_t ephemeral_1h_input_tokens = 0; // under "cache_creation"
    uint64_t ephemeral_5m_input_tokens = 0;
};

// One part of `message.content` when it is an array.
struct ContentPart {
    std::string type;
    std::string text;        // "text"
    bool has_text = false;   // `text` was a string
    std::string id;          // "tool_use"
    std::string name;        // "tool_use"
    Json input;              // "tool_use": an object, else null
    std::string tool_use_id; // "tool_result"
    Json content;            // "tool_result": as written, else null
    bool is_error = false;   // "tool_result"
    std::string media_type;  // "image": source.media_type
    std::string data;        // "image": source.data
};

struct TranscriptRecord {
    std::string type;
    std::string timestamp;
    std::string cwd;
    bool is_meta = false;
    bool is_sidechain = false;
    std::optional<std::string> permission_mode;
    std::string custom_title;             // "custom-title"
    std::string ai_title;                 // "ai-title"
    std::optional<double> total_cost_usd; // "cost-state"
    std::string queue_content;            // "queue-operation": the top-level `content` text

    bool has_message = false;
    std::string model;                       // message.model
    std::string message_id;                  // message.id
    std::optional<UsageCounts> usage;        // message.usage, when it is an object
    std::optional<std::string> content_text; // message.content, when it is a string
    std::vector<ContentPart> content_parts;  // message.content, when it is an array
    bool content_array = false;              // message.content was an array

    Json tool_use_result; // an object, else null
    Json attachment;      // an object, else null
};

// Whether the record is one of the conversation's own, "user" or "assistant". Claude Code repeats
// the parts of a request in records of other types ("api-request-blob", without `toolUseResult` or
// `timestamp`): tool calls, tool results and pictures are taken from the conversation's records only.
bool is_conversation_record(const TranscriptRecord& record);

// What a reader wants beyond the plain fields; what is not asked for is skipped unread.
enum class RecordDetail {
    Plain,   // no message content, no toolUseResult or attachment
    Text,    // message content as text only: a text content, or each part's type and text
    Message, // message content, no toolUseResult or attachment
    Content, // everything above
};

// Parses transcript lines with simdjson. A line that is not exactly one JSON object (optionally
// followed by whitespace) gives none. One parser per thread; records it returns are copies.
class TranscriptParser {
public:
    explicit TranscriptParser(RecordDetail detail = RecordDetail::Content);
    ~TranscriptParser();
    TranscriptParser(const TranscriptParser&) = delete;
    TranscriptParser& operator=(const TranscriptParser&) = delete;

    std::optional<TranscriptRecord> parse(std::string_view line);

    // Without a copy: `capacity` bytes from `line.data()` are readable, and capacity exceeds
    // line.size() by at least padding().
    std::optional<TranscriptRecord> parse_in_place(std::string_view line, size_t capacity);
    static size_t padding();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
