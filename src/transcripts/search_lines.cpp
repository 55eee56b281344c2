#include "transcripts/search_lines.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <simdjson.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t read_size = 1 << 20;

// Of all characters outside ASCII only these two lower-case to text holding ASCII letters
// ("i" and a combining dot, and "k"), so a line without them holds an ASCII query in full
// lower case exactly when it does in ASCII lower case.
constexpr std::string_view capital_i_with_dot = "\xC4\xB0";
constexpr std::string_view kelvin_sign = "\xE2\x84\xAA";

bool is_ascii(std::string_view text) {
    unsigned char any = 0;
    for (unsigned char c : text)
        any |= c;
    return any < 0x80;
}

void lower_ascii_into(std::string& out, std::string_view text) {
    out.resize(text.size());
    const char* from = text.data();
    char* to = out.data();
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(from[i]);
        to[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
}

// glibc's memmem, much faster than a search that stops at every occurrence of the first character.
size_t find_bytes(std::string_view text, std::string_view needle, size_t from) {
    const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return hit ? static_cast<const char*>(hit) - text.data() : std::string_view::npos;
}

struct Line {
    size_t begin, end; // within the region, without the line feed
};

Line line_around(std::string_view region, size_t at) {
    size_t begin = at;
    while (begin > 0 && region[begin - 1] != '\n')
        --begin;
    const void* feed = std::memchr(region.data() + at, '\n', region.size() - at);
    size_t end = feed ? static_cast<const char*>(feed) - region.data() : region.size();
    return {begin, end};
}

bool holds_in_full(std::string_view line, std::string_view query) {
    return unicode_lower(line).find(query) != std::string::npos;
}

class Scan {
public:
    Scan(std::string_view query, const std::function<void(std::string_view)>& on_line)
        : query_(query), ascii_query_(is_ascii(query)), on_line_(on_line) {}

    // Whole lines; false once a line that is not UTF-8 ended the reading.
    bool region(std::string_view text) {
        bool valid = simdjson::validate_utf8(text.data(), text.size());
        if (!valid)
            text = text.substr(0, valid_prefix(text));
        lines_.clear();
        if (ascii_query_)
            find_ascii(text);
        else
            find_other(text);
        std::sort(lines_.begin(), lines_.end(), [](Line a, Line b) { return a.begin < b.begin; });
        size_t done = std::string_view::npos;
        for (Line line : lines_) {
            if (line.begin == done)
                continue;
            done = line.begin;
            std::string_view found = text.substr(line.begin, line.end - line.begin);
            if (found.ends_with('\r'))
                found.remove_suffix(1);
            on_line_(found);
        }
        return valid;
    }

private:
    // The lines before the first one that is not valid UTF-8.
    static size_t valid_prefix(std::string_view text) {
        size_t begin = 0;
        while (begin < text.size()) {
            const void* feed = std::memchr(text.data() + begin, '\n', text.size() - begin);
            size_t end = feed ? static_cast<const char*>(feed) - text.data() + 1 : text.size();
            if (!simdjson::validate_utf8(text.data() + begin, end - begin))
                break;
            begin = end;
        }
        return begin;
    }

    void find_ascii(std::string_view text) {
        lower_ascii_into(lowered_, text);
        std::string_view lowered = lowered_;
        for (size_t at = 0; (at = find_bytes(lowered, query_, at)) != std::string_view::npos;) {
            Line line = line_around(text, at);
            lines_.push_back(line);
            at = line.end;
        }
        for (std::string_view mark : {capital_i_with_dot, kelvin_sign}) {
            for (size_t at = 0; (at = text.find(mark, at)) != std::string_view::npos;) {
                Line line = line_around(text, at);
                if (holds_in_full(text.substr(line.begin, line.end - line.begin), query_))
                    lines_.push_back(line);
                at = line.end;
            }
        }
    }

    void find_other(std::string_view text) {
        for (size_t begin = 0; begin < text.size();) {
            Line line = line_around(text, begin);
            std::string_view content = text.substr(line.begin, line.end - line.begin);
            if (!is_ascii(content) && holds_in_full(content, query_))
                lines_.push_back(line);
            begin = line.end + 1;
        }
    }

    std::string_view query_;
    bool ascii_query_;
    const std::function<void(std::string_view)>& on_line_;
    std::string lowered_;
    std::vector<Line> lines_;
};

} // namespace

void for_each_line_holding(int fd, std::string_view query,
                           const std::function<void(std::string_view)>& on_line) {
    // No line holds a line feed; and an empty query is never asked for.
    if (query.empty() || query.find('\n') != std::string_view::npos)
        return;
    Scan scan(query, on_line);
    std::string buffer(read_size, '\0');
    size_t filled = 0;
    for (bool end = false; !end;) {
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2);
        ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return; // the line being read is lost with the error
        filled += static_cast<size_t>(got);
        end = got == 0;
        std::string_view data(buffer.data(), filled);
        size_t whole = end ? filled : data.rfind('\n') + 1; // npos + 1 is 0: no whole line yet
        if (whole == 0)
            continue;
        if (!scan.region(data.substr(0, whole)))
            return;
        std::memmove(buffer.data(), buffer.data() + whole, filled - whole);
        filled -= whole;
    }
}
