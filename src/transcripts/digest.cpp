#include "transcripts/digest.hpp"

#include "core/outside_file.hpp"
#include "transcripts/digest_shells.hpp"
#include "transcripts/digest_tasks.hpp"
#include "transcripts/digest_walk.hpp"
#include "transcripts/json_fields.hpp"
#include "transcripts/record.hpp"
#include "transcripts/shell_cache.hpp"
#include "transcripts/transcript.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t tail_bytes = 25165824; // 24 MiB

// The offset of the first "\n" in [from, to) of the open file.
std::optional<uint64_t> first_line_end(int fd, uint64_t from, uint64_t to) {
    char buffer[65536];
    for (uint64_t at = from; at < to;) {
        ssize_t got = ::pread(fd, buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, to - at)),
                              static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        if (const void* newline = std::memchr(buffer, '\n', static_cast<size_t>(got)))
            return at + static_cast<uint64_t>(static_cast<const char*>(newline) - buffer);
        at += static_cast<uint64_t>(got);
    }
    return std::nullopt;
}

// One pass over the tail, line by line, each line through the steps in their fixed order: the agent
// notice on the raw line; parse; leave out sub-agent runs; its time; the shell notices; past them
// only the conversation's records: the shell calls; the permission mode; a typed prompt, which
// opens a walk and ends there; the content parts.
class DigestScan {
public:
    void line(std::string_view text, size_t readable) {
        agents_.notice(text);
        auto record = parser_.parse_in_place(text, readable);
        if (!record || record->is_sidechain)
            return;
        uint64_t ts = transcript_time_ms(record->timestamp);
        shells_.notices(*record, ts);
        if (!is_conversation_record(*record))
            return;
        shells_.calls(*record, ts);
        if (record->type == "user" && record->permission_mode)
            permission_mode_ = record->permission_mode;
        if (walk_.prompt(*record, ts))
            return;
        if (record->content_array)
            content(*record, ts);
    }

    SessionDigest finish() {
        SessionDigest digest;
        digest.tasks = tasks_.finish();
        digest.agents = agents_.finish();
        digest.walk = walk_.finish();
        digest.permission_mode = std::move(permission_mode_);
        digest.images = images_;
        digest.shells = shells_.finish();
        return digest;
    }

private:
    void content(const TranscriptRecord& record, uint64_t ts) {
        walk_.saw_time(ts);
        for (const ContentPart& part : record.content_parts) {
            if (part.type == "tool_use")
                tool_use(part, ts);
            else if (part.type == "text" && record.type == "assistant")
                walk_.assistant_text(part);
            else if (part.type == "tool_result")
                tool_result(record, part, ts);
        }
    }

    void tool_use(const ContentPart& part, uint64_t ts) {
        walk_.tool_use(part);
        if (part.name == "Task" || part.name == "Agent")
            agents_.start(part, ts);
        else if (part.name == "TodoWrite" || part.name == "TaskCreate" || part.name == "TaskUpdate")
            tasks_.change(part);
    }

    void tool_result(const TranscriptRecord& record, const ContentPart& part, uint64_t ts) {
        if (part.content.is_array())
            for (const Json& element : part.content)
                if (json_text(element, "type") == "image")
                    ++images_;
        walk_.tool_result(part);
        tasks_.result(record, part);
        agents_.result(record, part, ts);
    }

    TranscriptParser parser_{RecordDetail::Content};
    WalkSteps walk_;
    TaskSteps tasks_;
    AgentSteps agents_;
    ShellSteps shells_;
    std::optional<std::string> permission_mode_;
    uint32_t images_ = 0;
};

} // namespace

std::string transcript_tail_text(const fs::path& path) {
    auto file = OutsideFile::open(path);
    if (!file)
        return {};
    uint64_t length = file->size();
    uint64_t start = length > tail_bytes ? length - tail_bytes : 0;
    std::string text;
    // The line cut by the start is skipped before reading, so the tail is read once into its place.
    if (start == 0)
        text = read_file_range(*file, 0, tail_bytes);
    else if (auto end = first_line_end(file->fd(), start, start + tail_bytes))
        text = read_file_range(*file, *end + 1, start + tail_bytes - (*end + 1));
    return text;
}

SessionDigest digest_transcript(const fs::path& transcript) {
    const std::string text = transcript_tail_text(transcript);
    // The parser reads a little past each line; the lines behind it are readable, so only the last
    // lines are copied to be parsed.
    const char* readable_end = text.data() + text.size();
    DigestScan scan;
    for (std::string_view line : transcript_lines(text))
        if (!line.empty())
            scan.line(line, static_cast<size_t>(readable_end - line.data()));
    return scan.finish();
}

Json session_digest(const std::string& session) {
    SessionDigest digest;
    if (auto transcript = find_transcript(claude_projects_dir(), session))
        digest = digest_transcript(*transcript);
    background_shell_cache_put(session, digest.shells);
    return session_digest_to_json(digest);
}
