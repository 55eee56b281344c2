/*
 * Builds transcripts as text for the tests. Small helpers make the content parts, others wrap
 * parts into records of one line each, and the records are then joined into the text of a file. A
 * call and its result are tied only by the id a test gives to both. What a test leaves out, such
 * as a timestamp, is absent from the record and not written as empty.
 */
#pragma once

// Transcript lines in Claude Code's record shapes, for tests that write small transcripts.
#include "core/json.hpp"
#include "support/temp.hpp"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace records {

// The content may be a plain string or an array of parts. Of the records built here, only these
// carry a cwd.
inline std::string user(const Json& content, const std::string& cwd = "/p") {
    return json_dump(
        Json{{"type", "user"}, {"message", {{"role", "user"}, {"content", content}}}, {"cwd", cwd}});
}

inline std::string assistant(const Json& content) {
    return json_dump(Json{{"type", "assistant"}, {"message", {{"role", "assistant"}, {"content", content}}}});
}

inline Json text(const std::string& value) { return Json{{"type", "text"}, {"text", value}}; }

inline Json tool_use(const std::string& id, const std::string& name, const Json& input) {
    return Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
}

inline std::string tool_result(const std::string& id, const std::string& timestamp = "") {
    Json line{
        {"type", "user"},
        {"message",
         {{"role", "user"},
          {"content", Json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", "ok"}}})}}}};
    if (!timestamp.empty())
        line["timestamp"] = timestamp;
    return json_dump(line);
}

inline std::string calls(const Json& parts, const std::string& timestamp = "") {
    Json line{{"type", "assistant"}, {"message", {{"role", "assistant"}, {"content", parts}}}};
    if (!timestamp.empty())
        line["timestamp"] = timestamp;
    return json_dump(line);
}

inline std::string lines(const std::vector<std::string>& all) {
    std::string out;
    for (const auto& line : all)
        out += line + "\n";
    return out;
}

// Claude Code's project folder name: every character but ASCII letters and digits becomes "-".
inline std::string folder_key(const std::string& path) {
    // Different paths can share a key: "/u/my_app" and "/u/my-app" both give "-u-my-app".
    std::string key = path;
    for (char& c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '-';
    return key;
}

// Sets a file's modification time, so listings sort as a test wants.
inline void set_mtime(const std::filesystem::path& path, int64_t seconds_since_epoch) {
    // The file clock may count from another epoch than the system clock, so the time is converted.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::from_sys(
                  std::chrono::sys_seconds(std::chrono::seconds(seconds_since_epoch))));
}

} // namespace records
