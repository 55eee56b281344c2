#pragma once

#include "core/json.hpp"

#include <string>
#include <string_view>
#include <vector>

struct TranscriptRecord;

// The texts the digest's steps read out of records, and the clips they keep of them.

// The first non-blank line, trimmed, and the whole text trimmed; longer than `n` characters: the
// first n-1 and "…".
std::string text_clip(std::string_view text, size_t n);
std::string whole_text_clip(std::string_view text, size_t n);

// The text of a message's content: a string as it stands; of an array the `text` (else the `content`)
// texts of its elements, joined with "\n".
std::string message_text(const Json& content);
std::string record_message_text(const TranscriptRecord& record);

// Every text between "<tag>" and the next "</tag>", trimmed, up to the first tag left open.
std::vector<std::string> extract_tagged_sections(std::string_view text, std::string_view tag);

// 1 to 64 ASCII letters and digits.
bool is_task_id(std::string_view id);
