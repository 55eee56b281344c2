/*
 * Follows a session's transcript to tell whether Remote Control is active. session_remote resumes
 * at the offset kept for the session, cuts each block after its last line feed and passes it to
 * read_bridge_status, where the last telling line wins. Offset and last state live together in
 * RemoteStates under its lock, so a call that finds nothing new answers from the stored state.
 */
#include "sessions/remote.hpp"

#include "core/outside_file.hpp"
#include "transcripts/transcript.hpp"

#include <array>

namespace fs = std::filesystem;

namespace {

// Plain, case-sensitive parts of the text; they count only in a line that also contains "Remote
// Control".
constexpr std::array<std::string_view, 5> ENDING_WORDS = {"disconnected", "not started", "stopped", "ended",
                                                          "expired"};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// RFC 3339 also allows a blank between the date and the time.
uint64_t line_time_ms(const Json& line) {
    auto found = line.find("timestamp");
    if (found == line.end() || !found->is_string())
        return 0;
    std::string text = found->get<std::string>();
    // Index 10 is the place right after "YYYY-MM-DD"; the size test keeps it in range.
    if (text.size() > 10 && text[10] == ' ')
        text[10] = 'T';
    return transcript_time_ms(text);
}

// None means that the line says nothing on the matter, which differs from an inactive state:
// callers then keep what they had.
std::optional<RemoteControlState> line_state(std::string_view raw) {
    // Nearly every line fails this test and is never parsed.
    if (!contains(raw, "bridge_status") && !contains(raw, "Remote Control"))
        return std::nullopt;
    auto parsed = json_parse(raw);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& line = *parsed;
    auto type = line.find("type");
    if (type == line.end() || *type != "system")
        return std::nullopt;
    auto content_at = line.find("content");
    // Content that is missing or not text becomes empty and fails both tests below.
    std::string content =
        content_at != line.end() && content_at->is_string() ? content_at->get<std::string>() : "";
    auto subtype = line.find("subtype");
    // Tested before the ending words, so one of them later in an active line does not turn it into
    // an end.
    if (subtype != line.end() && *subtype == "bridge_status" &&
        content.starts_with("/remote-control is active")) {
        auto url = line.find("url");
        return RemoteControlState{
            true,
            url != line.end() && url->is_string() ? std::optional(url->get<std::string>()) : std::nullopt,
            line_time_ms(line)};
    }
    if (contains(content, "Remote Control"))
        for (auto word : ENDING_WORDS)
            if (contains(content, word))
                return RemoteControlState{false, std::nullopt, line_time_ms(line)};
    return std::nullopt;
}

} // namespace

std::optional<RemoteControlState> read_bridge_status(std::string_view text) {
    std::optional<RemoteControlState> state;
    for (;;) {
        size_t end = text.find('\n');
        if (auto found = line_state(text.substr(0, end)))
            state = std::move(found);
        // Text after the last feed has been scanned too by now, so a caller that wants whole lines
        // must cut it off first.
        if (end == std::string_view::npos)
            return state;
        text.remove_prefix(end + 1);
    }
}

std::optional<RemoteControlState> session_remote(RemoteStates& states, const fs::path& projects_dir,
                                                 const std::string& session) {
    auto transcript = find_transcript(projects_dir, session);
    if (!transcript)
        return std::nullopt;
    auto file = OutsideFile::open(*transcript);
    // A file that cannot be opened counts as length 0, so an entry that had read something is
    // cleared below and the answer is none.
    uint64_t length = file ? file->size() : 0;

    std::lock_guard guard(states.lock);
    // The first call for a session creates an entry with offset 0, so the whole transcript is
    // scanned then.
    RemoteEntry& entry = states.entries[session];
    // A shorter file was replaced: start again from its beginning.
    if (length < entry.read_offset)
        entry = RemoteEntry{};
    if (!file || entry.read_offset >= length)
        return entry.last_state;
    // Whole lines only: a half-written last one is read again next time.
    LineStream lines(transcript_line_limit);
    lines.start(*file, entry.read_offset);
    while (auto block = lines.next_lines()) {
        size_t last_feed = block->rfind('\n');
        std::string_view scanned =
            last_feed == std::string_view::npos ? std::string_view() : block->substr(0, last_feed + 1);
        // A block without a telling line leaves the earlier state in place.
        if (auto state = read_bridge_status(scanned))
            entry.last_state = std::move(state);
        // Steps back over the unfinished line: with offset() at 500 and a block of 100 bytes whose
        // last feed is at index 79, 80 bytes were scanned and the next read starts at 480.
        entry.read_offset = lines.offset() - (block->size() - scanned.size());
    }
    return entry.last_state;
}

// Null means nothing is known, unlike an object with "active" false. A missing URL is written as
// null, so the key is present either way.
Json remote_state_json(const std::optional<RemoteControlState>& state) {
    if (!state)
        return nullptr;
    return {{"active", state->active},
            {"url", state->url ? Json(*state->url) : Json(nullptr)},
            {"at_ms", state->at_ms}};
}
