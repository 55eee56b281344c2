/*
 * Builds transcript records and appends them to the file as lines; each record() call draws from
 * random_ and moves the clock, so the order of calls decides the timestamps.
 */
#include "transcript_writer.hpp"

#include "core/time.hpp"

Json TranscriptWriter::record(const std::string& type, const Json& content) {
    now_ms_ += 500 + static_cast<int64_t>(random_() % 20000);
    return {{"parentUuid", nullptr},
            {"isSidechain", false},
            {"type", type},
            {"message", {{"role", type}, {"content", content}}},
            {"timestamp", utc_rfc3339(now_ms_)},
            {"cwd", "/home/user/proj"},
            {"sessionId", session_id_},
            {"version", "2.1.328"}};
}

void TranscriptWriter::write(const Json& line) {
    std::string text = json_dump(line) + "\n";
    out_ << text;
    // Counts the newline too.
    written_ += text.size();
}
