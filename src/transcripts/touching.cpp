/*
 * Ranks sessions by their newest read or edit of a path that holds the query. The query becomes a
 * normalised key, and its last path component becomes a needle for a cheap test of raw lines. Each
 * listed transcript is streamed once through that test, and the lines that pass are parsed and
 * counted against the full key. Sorting and the limit come last, because the listing's order says
 * nothing about when a matching call was made.
 */
#include "transcripts/touching.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "transcripts/listing.hpp"
#include "transcripts/past.hpp"
#include "transcripts/record.hpp"
#include "transcripts/transcript.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr size_t min_key_chars = 3;
constexpr size_t paths_kept = 3;

bool is_read_tool(std::string_view name) { return name == "Read"; }

bool is_edit_tool(std::string_view name) {
    return name == "Edit" || name == "Write" || name == "MultiEdit" || name == "NotebookEdit";
}

// A "file_path" that is missing or not a string falls through to "notebook_path"; when both are
// strings, the first wins.
std::optional<std::string> path_of(const Json& input) {
    for (const char* key : {"file_path", "notebook_path"})
        if (input.is_object() && input.contains(key) && input[key].is_string())
            return input[key].get<std::string>();
    return std::nullopt;
}

// The raw line is parsed only when it can hold a matching call: a tool call with a path field and,
// as the needle holds no separator, the needle itself in ASCII lower case.
bool may_hold_call(std::string_view line, std::string_view needle) {
    if (line.find("\"tool_use\"") == std::string_view::npos || line.find("_path\"") == std::string_view::npos)
        return false;
    return needle.empty() || to_lower_ascii(line).find(needle) != std::string::npos;
}

// Keeps a view of the key, so the caller's string must outlive the count. The keys kept here run
// parallel to the paths in the result and serve to tell repeats apart.
class TouchCount {
public:
    explicit TouchCount(std::string_view key) : key_(key) {}

    void record(const TranscriptRecord& record) {
        for (const ContentPart& part : record.content_parts) {
            if (part.type != "tool_use" || !(is_read_tool(part.name) || is_edit_tool(part.name)))
                continue;
            auto path = path_of(part.input);
            if (!path)
                continue;
            std::string path_key = touch_path_key(*path);
            if (path_key.find(key_) == std::string::npos)
                continue;
            // Each matching call counts, even for a path seen before; just the path list is free
            // of repeats. "C:\A.txt" and "c:/a.txt" share one key, so the spelling met first is
            // listed.
            ++(is_read_tool(part.name) ? touch.reads : touch.edits);
            if (touch.paths.size() < paths_kept &&
                std::find(keys_.begin(), keys_.end(), path_key) == keys_.end()) {
                touch.paths.push_back(*path);
                keys_.push_back(path_key);
            }
            // A timestamp that cannot be read gives 0 and leaves the maximum as it was.
            touch.last_ms = std::max(touch.last_ms, transcript_time_ms(record.timestamp));
        }
    }

    SessionTouch touch;

private:
    std::string_view key_;
    std::vector<std::string> keys_;
};

std::optional<SessionTouch> touch_of(const TranscriptEntry& entry, std::string_view key,
                                     std::string_view needle) {
    auto file = OutsideFile::open(entry.path);
    if (!file)
        return std::nullopt;
    TouchCount count(key);
    TranscriptParser parser(RecordDetail::Content);
    LineStream lines(transcript_line_limit);
    lines.start(*file);
    while (auto line = lines.next_line())
        if (may_hold_call(*line, needle))
            if (auto record = parser.parse(*line))
                count.record(*record);
    SessionTouch touch = std::move(count.touch);
    // A failed read drops the session altogether, so no row shows counts from part of a
    // transcript.
    if (lines.failed() || touch.reads + touch.edits == 0)
        return std::nullopt;
    touch.id = entry.id;
    // Titles are fetched after a match is certain, which spares the other transcripts the work;
    // without them the row stays, with both fields empty.
    if (auto titles = transcript_titles(entry.path)) {
        touch.cwd = std::move(titles->cwd);
        touch.title = std::move(titles->title);
    }
    touch.modified_ms = modified_ms_of(file->facts());
    if (touch.last_ms == 0)
        touch.last_ms = touch.modified_ms;
    return touch;
}

} // namespace

std::string touch_path_key(std::string_view text) { return unicode_lower(replace_all(text, "\\", "/")); }

std::vector<SessionTouch> sessions_touching_body(const fs::path& projects_dir, std::string_view query,
                                                 size_t limit) {
    std::vector<SessionTouch> rows;
    std::string key = touch_path_key(trim_white_space(query));
    if (utf8_length(key) < min_key_chars)
        return rows;
    // "src\App.cpp" gives the key "src/app.cpp" and the needle "app.cpp". The separator is left
    // out because a backslash stands escaped in raw JSON, where the key's "/" would miss it. A
    // query ending in a separator gives an empty needle, and then the field names alone filter the
    // lines.
    std::string needle = key.substr(key.rfind('/') + 1); // npos + 1 is 0: the whole key
    for (const TranscriptEntry& entry : list_transcripts(projects_dir))
        if (auto touch = touch_of(entry, key, needle))
            rows.push_back(std::move(*touch));
    // The stable sort keeps sessions with equal times in the listing's order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SessionTouch& a, const SessionTouch& b) { return a.last_ms > b.last_ms; });
    if (rows.size() > limit)
        rows.resize(limit);
    return rows;
}

Json session_touch_to_value(const SessionTouch& touch) {
    return Json{{"id", touch.id},           {"cwd", touch.cwd},
                {"title", touch.title},     {"modified_ms", touch.modified_ms},
                {"reads", touch.reads},     {"edits", touch.edits},
                {"last_ms", touch.last_ms}, {"paths", touch.paths}};
}
