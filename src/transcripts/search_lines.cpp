#include "transcripts/search_lines.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <simdjson.h>

namespace {

// Each pass over a piece this large finds it still in the cache from the pass before.
constexpr size_t piece_size = 128 << 10;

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

unsigned char fold(unsigned char c) { return static_cast<unsigned char>(c - 'A') < 26 ? c + 32 : c; }

LineSearch::Line line_around(std::string_view region, size_t at) {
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

// The lines before the first one that is not valid UTF-8.
size_t valid_prefix(std::string_view text) {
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

// The position of the last line feed in [from, to), or none. (rfind compares byte by byte.)
std::optional<size_t> last_feed(std::string_view text, size_t from, size_t to) {
    const void* feed = ::memrchr(text.data() + from, '\n', to - from);
    if (!feed)
        return std::nullopt;
    return static_cast<size_t>(static_cast<const char*>(feed) - text.data());
}

// The end of the whole lines from `begin` that fill about one piece (one line at least).
size_t piece_end(std::string_view whole, size_t begin) {
    if (whole.size() - begin <= piece_size)
        return whole.size();
    if (auto feed = last_feed(whole, begin, begin + piece_size + 1))
        return *feed + 1;
    size_t feed = whole.find('\n', begin + piece_size);
    return feed == std::string_view::npos ? whole.size() : feed + 1;
}

} // namespace

LineSearch::LineSearch(std::string_view query) : query_(query), ascii_query_(is_ascii(query)) {
    // The skip of each byte: how far the query may move when that byte stands under its last
    // character; 0 for the last character itself (in both cases), where the query is compared.
    size_t n = query_.size();
    skip_.fill(static_cast<uint8_t>(std::min<size_t>(n, 255)));
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(query_[i]);
        auto distance = static_cast<uint8_t>(std::min<size_t>(n - 1 - i, 255));
        skip_[c] = distance;
        if (c >= 'a' && c <= 'z')
            skip_[c - 32] = distance;
    }
    size_t earlier = n < 2 ? std::string::npos : query_.find_last_of(query_.back(), n - 2);
    last_shift_ = earlier == std::string::npos ? n : n - 1 - earlier;
}

bool LineSearch::holds(std::string_view text) const {
    if (ascii_query_ && is_ascii(text))
        return find_folded(text, 0) != std::string_view::npos;
    return holds_in_full(text, query_);
}

// Boyer-Moore-Horspool over the raw bytes, comparing in ASCII lower case: most of the text is
// skipped unread.
size_t LineSearch::find_folded(std::string_view text, size_t from) const {
    const size_t n = query_.size();
    if (text.size() < n)
        return std::string_view::npos;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* query = reinterpret_cast<const unsigned char*>(query_.data());
    const size_t last = text.size() - n;
    for (size_t at = from; at <= last;) {
        uint8_t skip;
        while ((skip = skip_[bytes[at + n - 1]]) != 0) {
            at += skip;
            if (at > last)
                return std::string_view::npos;
        }
        size_t i = 0;
        while (i + 1 < n && fold(bytes[at + i]) == query[i])
            ++i;
        if (i + 1 == n)
            return at;
        at += last_shift_;
    }
    return std::string_view::npos;
}

void LineSearch::find_ascii(std::string_view text) {
    for (size_t at = 0; (at = find_folded(text, at)) != std::string_view::npos;) {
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

void LineSearch::find_other(std::string_view text) {
    for (size_t begin = 0; begin < text.size();) {
        Line line = line_around(text, begin);
        std::string_view content = text.substr(line.begin, line.end - line.begin);
        if (!is_ascii(content) && holds_in_full(content, query_))
            lines_.push_back(line);
        begin = line.end + 1;
    }
}

// Whole lines; false once a line that is not UTF-8 ended the reading.
bool LineSearch::region(std::string_view text, const std::function<void(std::string_view)>& on_line) {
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
        on_line(found);
    }
    return valid;
}

void LineSearch::each_line(const OutsideFile& file, const std::function<void(std::string_view)>& on_line) {
    // No line holds a line feed; and an empty query is never asked for.
    if (query_.empty() || query_.find('\n') != std::string::npos)
        return;
    lines_in_.start(file);
    while (auto whole = lines_in_.next_lines()) {
        for (size_t begin = 0; begin < whole->size();) {
            size_t end = piece_end(*whole, begin);
            if (!region(whole->substr(begin, end - begin), on_line))
                return;
            begin = end;
        }
    }
}
