#include "transcripts/transcript.hpp"

#include "platform/folders.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path claude_projects_dir() {
    if (auto home = user_home())
        return *home / ".claude" / "projects";
    return fs::path(".claude") / "projects";
}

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

bool is_claude_transcript(const fs::path& path, const fs::path& projects_dir) {
    std::error_code ec;
    fs::path file = fs::canonical(path, ec);
    if (ec)
        return false;
    fs::path root = fs::canonical(projects_dir, ec);
    if (ec)
        return false;
    auto file_part = file.begin();
    for (auto root_part = root.begin(); root_part != root.end(); ++root_part, ++file_part)
        if (file_part == file.end() || *file_part != *root_part)
            return false;
    if (file_part == file.end())
        return false; // the projects folder itself
    std::string name = file.filename().string();
    size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && name.substr(dot) == ".jsonl";
}

std::string read_file_range(int fd, uint64_t offset, uint64_t max_bytes) {
    std::string bytes;
    constexpr uint64_t chunk = 1 << 20;
    while (bytes.size() < max_bytes) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, max_bytes - bytes.size()));
        size_t had = bytes.size();
        bytes.resize(had + want);
        ssize_t got = ::pread(fd, bytes.data() + had, want, static_cast<off_t>(offset + had));
        if (got < 0 && errno == EINTR) {
            bytes.resize(had);
            continue;
        }
        bytes.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0)
            break;
    }
    return utf8_lossy(bytes);
}

static std::string read_file_part(const fs::path& path, uint64_t max_bytes, bool tail) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    uint64_t offset = 0;
    struct stat info {};
    if (tail && ::fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) > max_bytes)
        offset = static_cast<uint64_t>(info.st_size) - max_bytes;
    std::string text = read_file_range(fd, offset, max_bytes);
    ::close(fd);
    return text;
}

std::string read_file_head(const fs::path& path, uint64_t max_bytes) {
    return read_file_part(path, max_bytes, false);
}

std::string read_file_tail(const fs::path& path, uint64_t max_bytes) {
    return read_file_part(path, max_bytes, true);
}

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

namespace {

bool take_digits(std::string_view text, size_t& at, size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool take_char(std::string_view text, size_t& at, std::string_view allowed) {
    if (at >= text.size() || allowed.find(text[at]) == std::string_view::npos)
        return false;
    ++at;
    return true;
}

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int month, int day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t year_of_era = year - era * 400;
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

} // namespace

std::optional<int64_t> rfc3339_ms(std::string_view text) {
    size_t at = 0;
    int year, month, day, hour, minute, second;
    if (!take_digits(text, at, 4, year) || !take_char(text, at, "-") || !take_digits(text, at, 2, month) ||
        !take_char(text, at, "-") || !take_digits(text, at, 2, day) || !take_char(text, at, "Tt") ||
        !take_digits(text, at, 2, hour) || !take_char(text, at, ":") || !take_digits(text, at, 2, minute) ||
        !take_char(text, at, ":") || !take_digits(text, at, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        size_t digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 3)
                millis = millis * 10 + (text[at] - '0');
        if (digits == 0)
            return std::nullopt;
        for (; digits < 3; ++digits)
            millis *= 10;
    }
    int64_t offset_minutes = 0;
    if (take_char(text, at, "Zz")) {
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int off_hour, off_minute;
        if (!take_digits(text, at, 2, off_hour) || !take_char(text, at, ":") ||
            !take_digits(text, at, 2, off_minute) || off_hour > 23 || off_minute > 59)
            return std::nullopt;
        offset_minutes = sign * (off_hour * 60 + off_minute);
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    int64_t seconds =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
    return seconds * 1000 + millis;
}

uint64_t transcript_timestamp_ms(const Json& record) {
    if (!record.is_object())
        return 0;
    auto found = record.find("timestamp");
    if (found == record.end() || !found->is_string())
        return 0;
    auto ms = rfc3339_ms(found->get_ref<const std::string&>());
    return ms && *ms > 0 ? static_cast<uint64_t>(*ms) : 0;
}

