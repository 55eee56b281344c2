/*
 * Turns the text of one unified diff into side-by-side rows, and those rows into JSON.
 * diff_rows_parse first settles the cases that get no rows, then feeds the lines from the first
 * hunk header on to a RowBuilder, which holds deletions and additions back until a context line, a
 * new hunk or the end lets it pair them. A diff body carries no line numbers, so they are counted
 * up from the start numbers in the hunk headers. The parser expects the diff of a single file:
 * once a hunk has begun, a second file's header lines would be read as content.
 */
#include "git/diff_rows.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string too_large_note(size_t bytes) {
    return "diff too large to show (" + std::to_string(bytes / 1024) + " KB)";
}

// A hunk header's start line: leading signs gone, cut at ",", a number or 0.
uint32_t start_line(std::string_view word, char sign) {
    // "-12,7" becomes "12,7" here and "12" after the cut at the comma.
    while (!word.empty() && word.front() == sign)
        word.remove_prefix(1);
    word = word.substr(0, word.find(','));
    if (word.starts_with('+'))
        word.remove_prefix(1);
    uint32_t value = 0;
    // from_chars stops at the first character that is no digit, so the test of `end` turns "12x"
    // into 0 instead of 12; a number too big for 32 bits gives 0 as well.
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return 0;
    return value;
}

// Collects rows in display order. `deletions_` and `additions_` hold the block still open; the two
// counters hold the last number given out on each side, which is why they are raised before use.
class RowBuilder {
public:
    void hunk(std::string_view header) {
        // The last block of the hunk before must become rows first, or it would land after the gap
        // row.
        flush();
        auto words = split_words(header);
        uint32_t old_start = start_line(words.size() > 0 ? words[0] : "-1", '-');
        uint32_t new_start = start_line(words.size() > 1 ? words[1] : "+1", '+');
        // The counter starts one below: for "-12,7" it is 11 and the first old line gets 12. A
        // start of 0, as in "-0,0" for a new file, stays 0 instead of wrapping round.
        old_no_ = old_start ? old_start - 1 : 0;
        new_no_ = new_start ? new_start - 1 : 0;
        // A gap row stands between hunks, so the first hunk gets none.
        if (!rows_.empty())
            rows_.push_back({"gap", std::nullopt, std::nullopt});
    }
    void added(std::string_view text) { additions_.push_back({++new_no_, std::string(text)}); }
    void deleted(std::string_view text) { deletions_.push_back({++old_no_, std::string(text)}); }
    void context(std::string_view text) {
        // Closes the changed block, so that its rows come before this unchanged line.
        flush();
        ++old_no_;
        ++new_no_;
        rows_.push_back({"same", DiffLine{old_no_, std::string(text)}, DiffLine{new_no_, std::string(text)}});
    }

    // Deletions and additions of one block pair up side by side; the longer side's rest stands alone.
    void flush() {
        // Three deletions and one addition give one "change" row followed by two "del" rows.
        size_t count = std::max(deletions_.size(), additions_.size());
        for (size_t i = 0; i < count; ++i) {
            bool has_left = i < deletions_.size(), has_right = i < additions_.size();
            const char* kind = has_left && has_right ? "change" : has_left ? "del" : "add";
            DiffRow row{kind, std::nullopt, std::nullopt};
            if (has_left)
                row.left = std::move(deletions_[i]);
            if (has_right)
                row.right = std::move(additions_[i]);
            rows_.push_back(std::move(row));
        }
        // The lines were moved out but still count as elements; left in place, they would yield
        // rows again at the next flush.
        deletions_.clear();
        additions_.clear();
    }

    // Ends the building: a diff that stops inside a changed block still gets its last rows, and
    // the row list is moved out to the caller.
    std::vector<DiffRow> take() {
        flush();
        return std::move(rows_);
    }

private:
    uint32_t old_no_ = 0;
    uint32_t new_no_ = 0;
    std::vector<DiffLine> deletions_;
    std::vector<DiffLine> additions_;
    std::vector<DiffRow> rows_;
};

// A side that has no line becomes null, which keeps it apart from a line with empty text.
Json line_value(const std::optional<DiffLine>& line) {
    if (!line)
        return nullptr;
    Json value = Json::object();
    value["no"] = line->no;
    value["text"] = line->text;
    return value;
}

} // namespace

// The views point into `text`, which must outlive them. "a\r\nb" gives "a" and "b", "a\n" gives
// "a" alone, and empty text gives no lines.
std::vector<std::string_view> diff_split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // This last piece is taken as it is, with a "\r" at its end kept.
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

DiffFile diff_rows_parse(std::string_view diff, std::string old_path, std::string new_path,
                         std::string base) {
    DiffFile file{std::move(old_path), std::move(new_path), std::move(base), false, {}, std::nullopt};
    // Tested before any splitting, so an oversized text costs no further work. A diff of exactly
    // the limit is still parsed.
    if (diff.size() > diff_size_limit) {
        file.note = too_large_note(diff.size());
        return file;
    }
    auto lines = diff_split_lines(diff);
    // Content lines of a unified diff start with a space, "+", "-" or "\", so file text with these
    // words does not match.
    for (std::string_view line : lines)
        if (line.starts_with("Binary files ")) {
            file.binary = true;
            file.note = "binary file";
            return file;
        }
    RowBuilder builder;
    bool in_hunk = false;
    for (std::string_view line : lines) {
        // After the cut, "@@ -12,7 +12,9 @@" starts with the two words that hunk() reads: the old
        // range, then the new one.
        if (line.starts_with("@@ ")) {
            builder.hunk(line.substr(3));
            in_hunk = true;
        } else if (!in_hunk) {
            // Skips the header lines; "--- a/x" and "+++ b/x" would otherwise pass for a deleted
            // and an added line.
            continue;
        } else if (line.starts_with('+')) {
            builder.added(line.substr(1));
        } else if (line.starts_with('-')) {
            builder.deleted(line.substr(1));
        } else if (line.starts_with('\\')) {
            // "\ No newline at end of file": the lines around it still pair.
        } else {
            // Normally the first byte is the space that marks context, and it is cut off. A line
            // of fewer than two bytes has no text after it, and a first byte of 0x80 or more is no
            // such marker; both become an empty line that still counts on both sides.
            bool plain = line.size() >= 2 && static_cast<unsigned char>(line[0]) < 0x80;
            builder.context(plain ? line.substr(1) : std::string_view());
        }
    }
    file.rows = builder.take();
    // No rows means that no hunk had lines, so only the paths can tell a rename from an unchanged
    // file.
    if (file.rows.empty())
        file.note = file.old_path == file.new_path ? "no content change" : "renamed - content unchanged";
    return file;
}

// Both sides and the note are written even when absent, as null, so the set of keys is the same
// for each row and file.
Json diff_file_to_value(const DiffFile& file) {
    Json rows = Json::array();
    for (const DiffRow& row : file.rows) {
        Json value = Json::object();
        value["kind"] = row.kind;
        value["left"] = line_value(row.left);
        value["right"] = line_value(row.right);
        rows.push_back(std::move(value));
    }
    Json value = Json::object();
    value["old_path"] = file.old_path;
    value["new_path"] = file.new_path;
    value["base"] = file.base;
    value["binary"] = file.binary;
    value["rows"] = std::move(rows);
    value["note"] = file.note ? Json(*file.note) : Json(nullptr);
    return value;
}

std::string diff_file_serialize(const DiffFile& file) { return json_dump(diff_file_to_value(file)); }
