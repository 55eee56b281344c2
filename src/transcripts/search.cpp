/*
 * Searches transcripts for a query, newest file first, and gives one row per file with a match.
 * Each line goes from LineSearch to the record parser, is reduced to its message text, and is then
 * tested again, because a hit in the raw line may lie outside that text. The first matches keep a
 * snippet and later ones are just counted. The search and parser objects are reused across the
 * files of a request.
 */
#include "transcripts/search.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/utf8.hpp"
#include "transcripts/listing.hpp"
#include "transcripts/past.hpp"
#include "transcripts/record.hpp"
#include "transcripts/search_lines.hpp"
#include "transcripts/search_snippet.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t min_query_chars = 2;
constexpr size_t hits_kept = 3;

// A string content, or the string texts of its text parts joined by line feeds; none for other content.
std::optional<std::string> searched_text(const TranscriptRecord& record) {
    if (record.content_text)
        return *record.content_text;
    // A message without text parts gives an empty text instead, which search_file drops after
    // trimming.
    if (!record.has_message)
        return std::nullopt;
    std::string text;
    // A flag rather than a test for empty text, so an empty first part still gets its line feed:
    // "" and "b" give "\nb".
    bool first = true;
    for (const ContentPart& part : record.content_parts) {
        if (part.type != "text" || !part.has_text)
            continue;
        if (!first)
            text += '\n';
        text += part.text;
        first = false;
    }
    return text;
}

// The file stays open until its time is read at the end; titles are read by path, and just for a
// file that matched.
std::optional<TranscriptMatch> search_file(LineSearch& search, TranscriptParser& parser,
                                           const fs::path& path) {
    auto file = OutsideFile::open(path);
    if (!file)
        return std::nullopt;
    TranscriptMatch match;
    search.each_line(*file, [&](std::string_view line) {
        // each_line is relied on to keep LineSearch::padding readable bytes behind the line, so
        // the parser can work without copying when that covers its own padding.
        auto record = parser.parse_in_place(line, line.size() + LineSearch::padding);
        if (!record || (record->type != "user" && record->type != "assistant"))
            return;
        auto text = searched_text(*record);
        if (!text)
            return;
        std::string trimmed = trim_white_space(*text);
        // Skips the same "<" texts that typed_prompt in past.cpp turns down.
        if (trimmed.empty() || trimmed.front() == '<')
            return;
        // Past the kept hits only the count grows: a snippet is made only when one is kept.
        if (match.hits.size() == hits_kept) {
            match.total += search.holds(trimmed);
            return;
        }
        auto snippet = search_snippet(trimmed, search.query());
        // Without a snippet the record is not counted, so `total` never falls below the number of
        // hits.
        if (!snippet)
            return;
        ++match.total;
        match.hits.push_back({record->type, std::move(*snippet)});
    });
    if (match.total == 0)
        return std::nullopt;
    std::string name = path.filename().string();
    match.id = is_transcript_name(name) ? name.substr(0, name.size() - 6) : path.stem().string();
    // A file without a summary still gives a row, with empty cwd and title.
    if (auto titles = transcript_titles(path)) {
        match.cwd = std::move(titles->cwd);
        match.title = std::move(titles->title);
    }
    match.modified_ms = modified_ms_of(file->facts());
    return match;
}

} // namespace

// Hands the query on as given; the trimming, lower-casing and minimum length are applied in
// transcript_search_body.
std::optional<TranscriptMatch> transcript_search_file(const fs::path& path, std::string_view query) {
    LineSearch search(query);
    TranscriptParser parser(RecordDetail::Text);
    return search_file(search, parser, path);
}

std::vector<TranscriptMatch> transcript_search_body(const fs::path& projects_dir, std::string_view query,
                                                    size_t limit) {
    std::vector<TranscriptMatch> rows;
    std::string prepared = unicode_lower(trim_white_space(query));
    // The length is taken after trimming and in characters, not bytes: " é " counts 1 and finds
    // nothing.
    if (utf8_length(prepared) < min_query_chars || limit == 0)
        return rows;
    std::vector<TranscriptEntry> entries = list_transcripts(projects_dir);
    sort_newest_first(entries);
    LineSearch search(prepared);
    TranscriptParser parser(RecordDetail::Text);
    for (const TranscriptEntry& entry : entries) {
        if (auto row = search_file(search, parser, entry.path))
            rows.push_back(std::move(*row));
        // Counts rows, not files read, so files without a match are made up for by older ones, and
        // the rest stay unopened once the limit is reached.
        if (rows.size() >= limit)
            break;
    }
    return rows;
}

Json transcript_match_to_value(const TranscriptMatch& match) {
    // At most three hits are listed, while "total" may be higher.
    Json hits = Json::array();
    for (const TranscriptHit& hit : match.hits)
        hits.push_back(Json{{"role", hit.role}, {"snippet", hit.snippet}});
    return Json{{"id", match.id},          {"cwd", match.cwd},
                {"title", match.title},    {"modified_ms", match.modified_ms},
                {"hits", std::move(hits)}, {"total", match.total}};
}
