#pragma once

#include "transcripts/digest_types.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>

struct ContentPart;
struct TranscriptRecord;

// The digest's steps that follow the walk: the typed prompt that opens it, then the tool calls, the
// shell commands and their results, and Claude's latest words.
class WalkSteps {
public:
    // True when the record is a prompt the user typed; it opens a new walk.
    bool prompt(const TranscriptRecord& record, uint64_t ts);
    void saw_time(uint64_t ts);
    void tool_use(const ContentPart& part);
    void assistant_text(const ContentPart& part);
    void tool_result(const ContentPart& part);
    std::optional<DigestWalk> finish() { return std::move(walk_); }

private:
    void file(const ContentPart& part);
    void command(const ContentPart& part);

    std::optional<DigestWalk> walk_;
    std::unordered_map<std::string, size_t> command_index_; // tool call id -> its command
};

// The text of a typed prompt, or nothing when the record is no such prompt.
std::optional<std::string> typed_prompt_text(const TranscriptRecord& record);

// Whether a shell command runs tests, by the markers of the common test runners.
bool is_test_command(std::string_view command);
