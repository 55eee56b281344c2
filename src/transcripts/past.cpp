/*
 * Sums up transcripts for a session list by reading just the start and the end of each file. One
 * TitleReader takes both pieces in file order and carries its state across them: the folder and
 * prompt keep the first value found, the titles keep the last. A list request sorts and cuts the
 * entries before it opens a file, so the limit also bounds the reading.
 */
#include "transcripts/past.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/utf8.hpp"
#include "transcripts/listing.hpp"
#include "transcripts/record.hpp"
#include "transcripts/text_find.hpp"
#include "transcripts/transcript.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t head_bytes = 131072;
constexpr uint64_t tail_bytes = 262144;
constexpr size_t prompt_chars = 160;

// What a user record's message says, when it is one the user typed: the content text, or the
// first text part's.
std::optional<std::string> typed_prompt(const TranscriptRecord& record) {
    if (record.is_meta)
        return std::nullopt;
    std::string text;
    if (record.content_text) {
        text = *record.content_text;
    } else {
        auto part = std::find_if(record.content_parts.begin(), record.content_parts.end(),
                                 [](const ContentPart& p) { return p.type == "text"; });
        if (part == record.content_parts.end())
            return std::nullopt;
        text = part->text;
    }
    // Trimming comes before the test, so leading blanks cannot hide a "<". Text that starts with
    // "<" is not taken as a typed prompt.
    text = trim_white_space(text);
    if (text.empty() || text.front() == '<')
        return std::nullopt;
    return std::string(utf8_prefix(text, prompt_chars));
}

struct TitleReader {
    TranscriptParser parser{RecordDetail::Text};
    std::string cwd, custom_title, ai_title;
    std::optional<std::string> first_prompt;

    // May be called repeatedly, but the pieces must come in file order, or an older title would
    // replace a newer one. A line cut off at the end of a piece is no complete JSON object, so the
    // parser drops it.
    void read(std::string_view text) {
        for (std::string_view line : transcript_lines(text)) {
            // Once the folder and the first prompt are known, only title records can add anything.
            if (!cwd.empty() && first_prompt && !contains_text(line, "-title\""))
                continue;
            auto record = parser.parse(line);
            if (!record)
                continue;
            if (cwd.empty())
                cwd = record->cwd;
            // Later title records overwrite earlier ones, even with an empty text, which then lets
            // the next choice of title through.
            if (record->type == "custom-title")
                custom_title = record->custom_title;
            else if (record->type == "ai-title")
                ai_title = record->ai_title;
            else if (record->type == "user" && !first_prompt)
                first_prompt = typed_prompt(*record);
        }
    }
};

} // namespace

std::optional<PastSession> transcript_titles(const fs::path& path) {
    // Only a regular file: a FIFO named *.jsonl must not hold the list, nor a device feed it.
    auto file = OutsideFile::open(path);
    if (!file)
        return std::nullopt;
    uint64_t modified_ms = modified_ms_of(file->facts());
    uint64_t size = file->size();
    if (modified_ms == 0)
        return std::nullopt;
    TitleReader reader;
    reader.read(read_file_range(*file, 0, head_bytes));
    // A file of 200000 bytes is read again from 0; one of 1000000 bytes continues at 737856,
    // leaving the middle unread. Overlap does no harm, as first values stay and the last title
    // comes out the same.
    if (size > head_bytes)
        reader.read(read_file_range(*file, size < tail_bytes ? 0 : size - tail_bytes, tail_bytes));
    if (reader.cwd.empty())
        return std::nullopt;

    PastSession session;
    std::string name = path.filename().string();
    // The 6 characters cut off are the length of ".jsonl".
    session.id = is_transcript_name(name) ? name.substr(0, name.size() - 6) : path.stem().string();
    session.cwd = std::move(reader.cwd);
    session.first_prompt = reader.first_prompt.value_or("");
    // Relies on first_prompt being set above, since it is the last fallback. With none of the
    // three the title stays empty.
    session.title = !reader.custom_title.empty() ? reader.custom_title
                    : !reader.ai_title.empty()   ? reader.ai_title
                                                 : session.first_prompt;
    session.modified_ms = modified_ms;
    session.size = size;
    return session;
}

std::vector<PastSession> past_sessions_body(const fs::path& projects_dir, size_t limit) {
    std::vector<PastSession> sessions;
    if (limit == 0)
        return sessions;
    std::vector<TranscriptEntry> entries = list_transcripts(projects_dir);
    sort_newest_first(entries);
    // Cutting must follow the sort, or newer sessions could be lost. With a limit of 5 and two
    // files without a summary, 3 sessions come back.
    if (entries.size() > limit)
        entries.resize(limit);
    for (const TranscriptEntry& entry : entries)
        if (auto session = transcript_titles(entry.path))
            sessions.push_back(std::move(*session));
    return sessions;
}

Json past_session_to_value(const PastSession& session) {
    return Json{{"id", session.id},
                {"cwd", session.cwd},
                {"title", session.title},
                {"first_prompt", session.first_prompt},
                {"modified_ms", session.modified_ms},
                {"size", session.size}};
}
