/*
 * Finds a session's transcript one folder below the projects folder, checks that a path really
 * lies under it, and reads pieces of such files as valid UTF-8. The remaining helpers split text
 * into lines and turn timestamps into milliseconds, with 0 standing for an unusable time.
 */
#include "transcripts/transcript.hpp"

#include "core/outside_file.hpp"
#include "platform/folders.hpp"
#include "transcripts/listing.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path claude_projects_dir() {
    if (auto home = user_home())
        return *home / ".claude" / "projects";
    // Without a home folder the path is relative and depends on the current directory.
    return fs::path(".claude") / "projects";
}

// The id becomes part of a file name. With neither "/" nor "." allowed, it cannot name a file in
// another folder.
bool is_valid_session_id(std::string_view session_id) {
    if (session_id.empty())
        return false;
    for (char c : session_id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<fs::path> find_transcript(const fs::path& projects_dir, std::string_view session_id) {
    if (!is_valid_session_id(session_id))
        return std::nullopt;
    DIR* listing = ::opendir(projects_dir.c_str());
    if (!listing)
        return std::nullopt;
    std::string file_name = std::string(session_id) + ".jsonl";
    std::optional<fs::path> found;
    // The first folder holding a regular file of that name wins, in the order the system lists
    // them, which is not sorted.
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        fs::path candidate = projects_dir / name / file_name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            found = std::move(candidate);
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// Both paths are resolved first, so symbolic links and ".." cannot disguise where the file lies.
// Resolving needs an existing path, so a missing file gives false.
bool is_claude_transcript(const fs::path& path, const fs::path& projects_dir) {
    std::error_code ec;
    fs::path file = fs::canonical(path, ec);
    if (ec)
        return false;
    fs::path root = fs::canonical(projects_dir, ec);
    if (ec)
        return false;
    auto file_part = file.begin();
    // Comparing whole components keeps "/a/projects-old/x.jsonl" from passing as a file under
    // "/a/projects", which a plain text prefix would allow.
    for (auto root_part = root.begin(); root_part != root.end(); ++root_part, ++file_part)
        if (file_part == file.end() || *file_part != *root_part)
            return false;
    if (file_part == file.end())
        return false; // the projects folder itself
    return is_transcript_name(file.filename().string());
}

std::string read_file_range(const OutsideFile& file, uint64_t offset, uint64_t max_bytes) {
    std::string bytes = file.read_range(offset, max_bytes);
    // A range may begin or end inside a multi-byte character, so even a valid file can need the
    // lossy conversion.
    if (simdjson::validate_utf8(bytes.data(), bytes.size()))
        return bytes;
    return utf8_lossy(bytes);
}

static std::string read_file_part(const fs::path& path, uint64_t max_bytes, bool tail) {
    auto file = OutsideFile::open(path);
    if (!file)
        return {};
    // With a limit of 300, the tail of a 1000-byte file starts at 700 and that of a 200-byte file
    // at 0. The first line of a tail may therefore be cut.
    uint64_t offset = tail && file->size() > max_bytes ? file->size() - max_bytes : 0;
    return read_file_range(*file, offset, max_bytes);
}

std::string read_file_head(const fs::path& path, uint64_t max_bytes) {
    return read_file_part(path, max_bytes, false);
}

std::string read_file_tail(const fs::path& path, uint64_t max_bytes) {
    return read_file_part(path, max_bytes, true);
}

// The lines are views into the text, which must outlive them. "a\r\n\nb\n" gives "a", an empty
// line and "b": empty lines are kept, but a final line feed adds none.
std::vector<std::string_view> transcript_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

uint64_t transcript_timestamp_ms(const Json& record) {
    if (!record.is_object())
        return 0;
    auto found = record.find("timestamp");
    if (found == record.end() || !found->is_string())
        return 0;
    return transcript_time_ms(found->get_ref<const std::string&>());
}

uint64_t transcript_time_ms(std::string_view timestamp) {
    auto ms = rfc3339_ms(timestamp);
    // Times before 1970 are negative and would turn into huge values in the unsigned cast, so they
    // count as unusable.
    return ms && *ms > 0 ? static_cast<uint64_t>(*ms) : 0;
}
