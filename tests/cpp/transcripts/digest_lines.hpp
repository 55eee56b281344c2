/*
 * Builds single transcript lines as JSON text and runs the digest over a list of them. Parts such
 * as `tool_use` and `text_part` go into a content array, `record` wraps that in a message with a
 * time, and `digest_of` writes the finished lines to a temporary file and digests it. `stamp` and
 * `ms` share one starting moment, so a test gives a second once and can expect the matching
 * milliseconds.
 */
#pragma once

// Transcript lines in Claude Code's record shapes, for the digest's and the pictures' tests.
#include "core/json.hpp"
#include "support/temp.hpp"
#include "transcripts/digest.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace digest_lines {

// The minute starts at 10, so it needs no padding: 75 gives 03:11:15. Seconds from 0 to 2999 keep
// the minute within 59.
inline std::string stamp(int second) {
    return "2026-01-02T03:" + std::to_string(10 + second / 60) + ":" + (second % 60 < 10 ? "0" : "") +
           std::to_string(second % 60) + ".000Z";
}
// The constant is 03:10:00 UTC on the day used in `stamp`; changing one means changing the other.
inline uint64_t ms(int second) { return 1767323400000ull + static_cast<uint64_t>(second) * 1000; }

inline Json tool_use(const std::string& id, const std::string& name, const Json& input) {
    return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
}

// A successful result has no `is_error` member at all, rather than a false one.
inline Json tool_result(const std::string& id, const Json& content, bool is_error = false) {
    Json part = {{"tool_use_id", id}, {"type", "tool_result"}, {"content", content}};
    if (is_error)
        part["is_error"] = true;
    return part;
}

inline Json text_part(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

inline Json image_part(const std::string& media_type, const std::string& data) {
    return {{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", media_type}, {"data", data}}}};
}

// A "user" or "assistant" record; `extra` members are added at the top level.
inline std::string record(const std::string& type, const Json& content, int second,
                          const Json& extra = Json::object()) {
    Json line = {{"type", type},
                 {"isSidechain", false},
                 {"message", {{"role", type}, {"content", content}}},
                 {"timestamp", stamp(second)}};
    // A member of `extra` with the same name as one above replaces it.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        line[it.key()] = it.value();
    return json_dump(line);
}

inline std::string prompt(const Json& content, int second, const Json& extra = Json::object()) {
    return record("user", content, second, extra);
}
inline std::string assistant(const Json& parts, int second) { return record("assistant", parts, second); }
// `toolUseResult` stands beside `message`, not inside the result part; null leaves it out.
inline std::string results(const Json& parts, int second, const Json& tool_use_result = nullptr) {
    Json extra = Json::object();
    if (!tool_use_result.is_null())
        extra["toolUseResult"] = tool_use_result;
    return record("user", parts, second, extra);
}

// The digest of a transcript of these lines.
inline SessionDigest digest_of(const std::vector<std::string>& lines) {
    TempDir dir;
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    write_text(dir / "s.jsonl", text);
    return digest_transcript(dir / "s.jsonl");
}

} // namespace digest_lines
