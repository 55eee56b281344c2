#pragma once

#include "core/outside_file.hpp"
#include "transcripts/transcript.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Finds the lines of transcripts whose full Unicode lower-case form holds a query (already
// lower-cased). Most lines are ASCII, whose full lower case is their ASCII lower case, so the search
// runs over the raw bytes comparing in ASCII lower case and lowers in full only the few lines that
// could hold the query in full. One search serves many files; its buffers are kept between them.
class LineSearch {
public:
    explicit LineSearch(std::string_view query);
    const std::string& query() const { return query_; }
    // Whether the full lower case of `text` holds the query.
    bool holds(std::string_view text) const;

    // Readable bytes that follow every line handed out, so that a parser may read past its end.
    static constexpr size_t padding = LineStream::padding;

    // The matching lines of an open file, each without its line ending, in file order. Reading ends
    // at the end of the file, at a read error, or at the first line that is not valid UTF-8; the
    // lines before it still count. A line longer than transcript_line_limit is passed over.
    void each_line(const OutsideFile& file, const std::function<void(std::string_view)>& on_line);

    struct Line {
        size_t begin, end; // within the region, without the line feed
    };

private:
    bool region(std::string_view text, const std::function<void(std::string_view)>& on_line);
    void find_ascii(std::string_view text);
    void find_other(std::string_view text);
    size_t find_folded(std::string_view text, size_t from) const;

    std::string query_;
    bool ascii_query_;
    std::array<uint8_t, 256> skip_{}; // the case-blind skip table of an ASCII query
    size_t last_shift_ = 1;           // the move after a mismatch under the last character
    LineStream lines_in_{transcript_line_limit};
    std::vector<Line> lines_;
};
