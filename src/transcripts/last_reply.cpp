/*
 * Fetches one short line of the assistant's latest text from the end of a transcript. The path is
 * checked first, then a bounded tail is read and its lines are parsed from the last one backwards
 * until a record yields a line. That line loses its Markdown marks before it is returned.
 */
#include "transcripts/last_reply.hpp"

#include "core/applog.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "transcripts/record.hpp"
#include "transcripts/transcript.hpp"

#include <algorithm>

namespace {

constexpr uint64_t tail_bytes = 262144;
constexpr size_t reply_chars = 160;

std::string cleaned(std::string_view line) {
    // Leading marks go first, then bold and code marks anywhere: "## **Done**: run `make`" becomes
    // "Done: run make".
    size_t start = line.find_first_not_of(" #*->");
    std::string text(start == std::string_view::npos ? "" : line.substr(start));
    text = replace_all(replace_all(text, "**", ""), "`", "");
    return std::string(utf8_prefix(text, reply_chars));
}

// The first non-blank line of a text, cleaned; none when every line is blank.
std::optional<std::string> first_line_cleaned(std::string_view text) {
    for (std::string_view line : transcript_lines(text)) {
        std::string trimmed = trim_white_space(line);
        if (!trimmed.empty())
            return cleaned(trimmed);
    }
    return std::nullopt;
}

std::optional<std::string> reply_in(std::string_view tail) {
    TranscriptParser parser(RecordDetail::Content);
    std::vector<std::string_view> lines = transcript_lines(tail);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        auto record = parser.parse(*line);
        if (!record || record->type != "assistant")
            continue;
        const auto& parts = record->content_parts;
        // Searched from the back, as a record may hold several texts. If the last one is blank,
        // the search goes on to an older record, not to an earlier part.
        auto part =
            std::find_if(parts.rbegin(), parts.rend(), [](const ContentPart& p) { return p.type == "text"; });
        if (part == parts.rend())
            continue;
        if (auto reply = first_line_cleaned(part->text))
            return reply;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> last_reply(const std::filesystem::path& projects_dir, const std::string& path) {
    // A Stop of a session without a transcript names none: nothing to warn about.
    if (path.empty())
        return std::nullopt;
    if (!is_claude_transcript(path, projects_dir)) {
        log_warn("last_reply: " + path + " is not a transcript under ~/.claude/projects");
        return std::nullopt;
    }
    std::optional<std::string> reply;
    if (auto file = OutsideFile::open(path)) {
        uint64_t size = file->size();
        // The comparison keeps the unsigned subtraction from wrapping on short files: 100000 bytes
        // are read from 0, 300000 from 37856.
        reply = reply_in(read_file_range(*file, size < tail_bytes ? 0 : size - tail_bytes, tail_bytes));
    }
    // A file that could not be opened ends here too, with the same warning.
    if (!reply)
        log_warn("last_reply: no assistant text found in " + path);
    return reply;
}
