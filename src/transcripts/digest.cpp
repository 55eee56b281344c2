#include "transcripts/digest.hpp"

#include "core/utf8.hpp"
#include "transcripts/digest_shells.hpp"
#include "transcripts/record.hpp"
#include "transcripts/shell_cache.hpp"
#include "transcripts/transcript.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t tail_bytes = 25165824; // 24 MiB

std::string clipped(std::string text, size_t n) {
    if (utf8_length(text) <= n)
        return text;
    return std::string(utf8_prefix(text, n == 0 ? 0 : n - 1)) + "…";
}

// One pass over the tail, line by line. Each line runs the steps in their order: parse, leave out
// sub-agent runs, its time, the shell notices, the shell calls. The walk, the task list, the agents,
// the permission mode and the image count are steps of their own that come in between.
class DigestScan {
public:
    void line(std::string_view text, size_t readable) {
        auto record = parser_.parse_in_place(text, readable);
        if (!record || record->is_sidechain)
            return;
        uint64_t ts = transcript_time_ms(record->timestamp);
        shells_.notices(*record, ts);
        shells_.calls(*record, ts);
    }

    SessionDigest finish() {
        SessionDigest digest;
        digest.shells = shells_.finish();
        return digest;
    }

private:
    TranscriptParser parser_{RecordDetail::Content};
    ShellSteps shells_;
};

} // namespace

Json background_shell_to_json(const BackgroundShell& shell) {
    return Json{{"id", shell.id},
                {"tool", shell.tool},
                {"command", shell.command},
                {"description", shell.description},
                {"status", shell.status},
                {"note", shell.note},
                {"started_ms", shell.started_ms},
                {"ended_ms", shell.ended_ms},
                {"output", shell.output}};
}

Json session_digest_to_json(const SessionDigest& digest) {
    Json shells = Json::array();
    for (const auto& shell : digest.shells)
        shells.push_back(background_shell_to_json(shell));
    return Json{{"tasks", digest.tasks},
                {"agents", digest.agents},
                {"walk", digest.walk},
                {"permission_mode", digest.permission_mode ? Json(*digest.permission_mode) : Json(nullptr)},
                {"images", digest.images},
                {"shells", std::move(shells)}};
}

std::string transcript_tail_text(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    uint64_t length = ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    uint64_t start = length > tail_bytes ? length - tail_bytes : 0;
    std::string text = read_file_range(fd, start, tail_bytes);
    ::close(fd);
    if (start == 0)
        return text;
    size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

SessionDigest digest_transcript(const fs::path& transcript) {
    std::string text = transcript_tail_text(transcript);
    // The parser reads a little past each line: keep that much readable behind the last one.
    size_t size = text.size();
    text.resize(size + TranscriptParser::padding(), ' ');
    std::string_view tail(text.data(), size);
    const char* readable_end = text.data() + text.size();
    DigestScan scan;
    for (std::string_view line : transcript_lines(tail))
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

std::string text_clip(std::string_view text, size_t n) {
    for (std::string_view line : transcript_lines(text)) {
        std::string trimmed = trim_white_space(line);
        if (!trimmed.empty())
            return clipped(std::move(trimmed), n);
    }
    return {};
}

std::string whole_text_clip(std::string_view text, size_t n) { return clipped(trim_white_space(text), n); }

std::string message_text(const Json& content) {
    if (content.is_string())
        return content.get<std::string>();
    if (!content.is_array())
        return {};
    std::string text;
    bool first = true;
    for (const Json& element : content) {
        if (!element.is_object())
            continue;
        const Json* given = nullptr;
        if (auto found = element.find("text"); found != element.end() && found->is_string())
            given = &*found;
        else if (auto other = element.find("content"); other != element.end() && other->is_string())
            given = &*other;
        if (!given)
            continue;
        if (!first)
            text += "\n";
        text += given->get_ref<const std::string&>();
        first = false;
    }
    return text;
}

std::string record_message_text(const TranscriptRecord& record) {
    if (record.content_text)
        return *record.content_text;
    std::string text;
    bool first = true;
    for (const ContentPart& part : record.content_parts) {
        const std::string* given = nullptr;
        if (!part.text.empty())
            given = &part.text;
        else if (part.content.is_string())
            given = &part.content.get_ref<const std::string&>();
        if (!given)
            continue;
        if (!first)
            text += "\n";
        text += *given;
        first = false;
    }
    return text;
}

std::vector<std::string> extract_tagged_sections(std::string_view text, std::string_view tag) {
    std::string open = "<" + std::string(tag) + ">";
    std::string close = "</" + std::string(tag) + ">";
    std::vector<std::string> sections;
    size_t at = 0;
    for (;;) {
        size_t begin = text.find(open, at);
        if (begin == std::string_view::npos)
            break;
        begin += open.size();
        size_t end = text.find(close, begin);
        if (end == std::string_view::npos)
            break;
        sections.push_back(trim_white_space(text.substr(begin, end - begin)));
        at = end + close.size();
    }
    return sections;
}

bool is_task_id(std::string_view id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}
