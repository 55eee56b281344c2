// The unified-diff parser behind every side-by-side view.
#include "git/diff_rows.hpp"

#include <gtest/gtest.h>

namespace {

// Gives number and text, as in "2:B", or "-" for a side that has no line in this row.
std::string side(const std::optional<DiffLine>& line) {
    return line ? std::to_string(line->no) + ":" + line->text : "-";
}

// "kind left right" per row, joined with "|".
std::string rows_text(const DiffFile& file) {
    std::string out;
    for (const DiffRow& row : file.rows) {
        // The separator goes in before each row but the first, so a file without rows gives an
        // empty string to compare with.
        if (!out.empty())
            out += "|";
        out += row.kind + " " + side(row.left) + " " + side(row.right);
    }
    return out;
}

// The "---" and "+++" lines begin like a deletion and an addition; standing before the first "@@",
// they must not become rows.
const std::string header = "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n";

TEST(DiffRowsParse, TableOfCases) {
    // Rows are written as rows_text gives them. A run of deletions is paired in order with the
    // additions that follow: -x -y +X gives "change 1:x 1:X" and then "del 2:y -", and a later -z
    // starts a new run as "del 3:z -". Line numbers come from the "@@" header and advance
    // separately on each side, so the added "c" in the third case is 3 on the right while "d" is 3
    // on the left and 4 on the right.
    struct Case {
        const char* name;
        std::string text;
        std::string old_path, new_path;
        std::string rows;
        std::optional<std::string> note;
        bool binary = false;
    } cases[] = {
        {"empty, same paths", "", "f", "f", "", "no content change"},
        {"empty, renamed", "", "a", "b", "", "renamed - content unchanged"},
        {"pairs changes, rest added", header + "@@ -1,3 +1,4 @@\n a\n-b\n+B\n+c\n d\n", "f", "f",
         "same 1:a 1:a|change 2:b 2:B|add - 3:c|same 3:d 4:d", std::nullopt},
        {"more deleted than added", "@@ -1,3 +1,1 @@\n-x\n-y\n+X\n-z\n", "f", "f",
         "change 1:x 1:X|del 2:y -|del 3:z -", std::nullopt},
        {"new file", "@@ -0,0 +1,2 @@\n+x\n+y\n", "f", "f", "add - 1:x|add - 2:y", std::nullopt},
        {"gap between hunks only", "@@ -1 +1 @@\n-a\n+b\n@@ -10,2 +10,2 @@\n k\n-c\n+d\n", "f", "f",
         "change 1:a 1:b|gap - -|same 10:k 10:k|change 11:c 11:d", std::nullopt},
        {"no newline remark keeps pairing", "@@ -1 +1 @@\n-old\n\\ No newline at end of file\n+new\n", "f",
         "f", "change 1:old 1:new", std::nullopt},
        {"CRLF endings", "@@ -1,2 +1,2 @@\r\n a\r\n-b\r\n+c\r\n", "f", "f", "same 1:a 1:a|change 2:b 2:c",
         std::nullopt},
        {"last line without newline", "@@ -1 +1 @@\n same", "f", "f", "same 1:same 1:same", std::nullopt},
        {"empty context line", "@@ -1,2 +1,2 @@\n\n x\n", "f", "f", "same 1: 1:|same 2:x 2:x", std::nullopt},
        {"malformed header starts at 1", "@@ junk\n a\n", "f", "f", "same 1:a 1:a", std::nullopt},
        {"header without words", "@@ \n+a\n", "f", "f", "add - 1:a", std::nullopt},
        {"binary anywhere", header + "@@ -1 +1 @@\n-a\n+b\nBinary files a/logo.png and b/logo.png differ\n",
         "f", "f", "", "binary file", true},
        {"text outside hunks ignored", "+++ b/f\n-not a row\n", "f", "f", "", "no content change"},
    };
    for (const auto& c : cases) {
        DiffFile file = diff_rows_parse(c.text, c.old_path, c.new_path, "base");
        EXPECT_EQ(rows_text(file), c.rows) << c.name;
        // std::nullopt is an expectation too: a diff that has rows must carry no note.
        EXPECT_EQ(file.note, c.note) << c.name;
        EXPECT_EQ(file.binary, c.binary) << c.name;
        // The base label passes through unchanged, also for empty and binary diffs.
        EXPECT_EQ(file.base, "base") << c.name;
    }
}

TEST(DiffRowsParse, SizeLimitIsThreeMebibytes) {
    std::string at_limit = "@@ -1 +1 @@\n-a\n+b\n";
    // Pads with spaces up to the exact limit. The padding follows a finished "+b" line, so it is
    // one long context line and the diff stays well formed.
    at_limit += std::string(diff_size_limit - at_limit.size(), ' ');
    ASSERT_EQ(at_limit.size(), 3145728u);
    DiffFile parsed = diff_rows_parse(at_limit, "f", "f", "");
    EXPECT_FALSE(parsed.rows.empty());
    EXPECT_EQ(parsed.note, std::nullopt);

    // One byte more is refused, so the limit itself is still allowed. The size in the note is in
    // whole kilobytes: 3145729 / 1024 gives 3072.
    DiffFile over = diff_rows_parse(at_limit + " ", "f", "f", "");
    EXPECT_TRUE(over.rows.empty());
    EXPECT_FALSE(over.binary);
    EXPECT_EQ(over.note, "diff too large to show (3072 KB)");
}

TEST(DiffRowsParse, SerializedShape) {
    DiffFile file = diff_rows_parse("@@ -1,2 +1 @@\n-gone\n kept\n", "a", "b", "HEAD");
    // Comparing text instead of parsed values also fixes the order of the keys, and shows that a
    // missing side or note is written as null rather than left out.
    EXPECT_EQ(
        diff_file_serialize(file),
        R"({"old_path":"a","new_path":"b","base":"HEAD","binary":false,"rows":[)"
        R"({"kind":"del","left":{"no":1,"text":"gone"},"right":null},)"
        R"({"kind":"same","left":{"no":2,"text":"kept"},"right":{"no":1,"text":"kept"}}],"note":null})");
    // Both ways of producing the JSON must agree to the byte, so a field added to one has to be
    // added to the other in the same place.
    EXPECT_EQ(diff_file_to_value(file).dump(), diff_file_serialize(file));
}

} // namespace
