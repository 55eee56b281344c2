// Finding transcripts, telling them apart from other files, bounded reads and record times.
#include "core/outside_file.hpp"
#include "support/dirs.hpp"
#include "support/temp.hpp"
#include "transcripts/record.hpp"
#include "transcripts/transcript.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

// An id becomes part of a file name, so what it may contain is narrow: "ab_C-9" shows that
// letters, digits, "_" and "-" pass.
TEST(FindTranscript, RefusesBadIdsAndFindsFilesOnly) {
    TempDir home;
    fs::path projects = home / "projects";
    write_text(projects / "-a" / "ab_C-9.jsonl", "{}\n");
    // Separators and ".." could lead out of the project folders. A dot, a blank, a colon, a letter
    // outside ASCII and the empty id are refused as well.
    for (std::string bad : {"", "a.b", "a/b", "a\\b", "a b", "caf\xc3\xa9", "..", "x:y"})
        EXPECT_FALSE(find_transcript(projects, bad)) << bad;
    EXPECT_EQ(find_transcript(projects, "ab_C-9"), projects / "-a" / "ab_C-9.jsonl");
    EXPECT_FALSE(find_transcript(projects, "missing"));
    // A projects folder that doesn't exist gives no result, just like an unknown id, and no error.
    EXPECT_FALSE(find_transcript(home / "nowhere", "ab_C-9"));

    // A folder named like the transcript is no transcript: the next project folder's file is.
    fs::create_directories(projects / "-b" / "s1.jsonl");
    write_text(projects / "-c" / "s1.jsonl", "{}\n");
    EXPECT_EQ(find_transcript(projects, "s1"), projects / "-c" / "s1.jsonl");
}

// Where the file lies and how it is named decide, not what it holds: the accepted "s.jsonl" is
// empty. The ending is compared with case, and ".jsonl" alone is a name without an ending, as
// std::filesystem sees it.
TEST(IsClaudeTranscript, NeedsAnExistingJsonlInsideTheProjectsFolder) {
    TempDir home;
    fs::path projects = home / "projects";
    write_text(projects / "-p" / "s.jsonl", "");
    write_text(projects / "-p" / "s.JSONL", "");
    write_text(projects / "-p" / "s.json", "");
    write_text(projects / "-p" / ".jsonl", "");
    write_text(home / "outside.jsonl", "");
    write_text(home / "projects-other" / "s.jsonl", "");
    // A path through this link must be accepted, so paths have to be resolved before they are
    // compared with the folder. Comparing the text alone would put it outside.
    fs::create_directory_symlink(projects, home / "link");
    struct Case {
        fs::path path;
        bool expected;
    } cases[] = {
        {projects / "-p" / "s.jsonl", true},          {projects / "-p" / ".." / "-p" / "s.jsonl", true},
        {home / "link" / "-p" / "s.jsonl", true},     {projects / "-p" / "s.JSONL", false},
        {projects / "-p" / "s.json", false},          {projects / "-p" / ".jsonl", false},
        {projects / "-p" / "gone.jsonl", false},      {home / "outside.jsonl", false},
        {home / "projects-other" / "s.jsonl", false}, // a text prefix of the folder is not inside it
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_claude_transcript(c.path, projects), c.expected) << c.path;
}

// A range is cut to what the file holds: asking for 256 KiB of ten bytes gives the ten, and a
// start at or past the end gives empty text.
TEST(ReadFileRange, BoundedAndLossy) {
    TempDir home;
    write_text(home / "f", std::string("0123456789"));
    // Holds a byte that is never valid, the first two bytes of a three-byte character, and a
    // complete four-byte one. The literals are split because "b" and "c" are hex digits and would
    // otherwise be read as part of the escape before them.
    write_text(home / "bad", std::string("a\xff"
                                         "b\xe2\x82"
                                         "c\xf0\x9f\x98\x80"));
    OutsideFile file = OutsideFile::open(home / "f").value();
    EXPECT_EQ(read_file_range(file, 0, 256 * 1024), "0123456789");
    EXPECT_EQ(read_file_range(file, 7, 2), "78");
    EXPECT_EQ(read_file_range(file, 10, 5), "");
    EXPECT_EQ(read_file_range(file, 1000, 5), "");
    // Each broken piece becomes one U+FFFD, the bytes EF BF BD. The two bytes of the cut-off
    // character give one mark together, not one each, and the complete character is kept.
    EXPECT_EQ(read_file_head(home / "bad", 100), "a\xEF\xBF\xBD"
                                                 "b\xEF\xBF\xBD"
                                                 "c\xf0\x9f\x98\x80");
    EXPECT_EQ(read_file_tail(home / "f", 3), "789");
    // A file that can't be found reads as empty text, so this result does not tell a missing file
    // from an empty one.
    EXPECT_EQ(read_file_tail(home / "missing", 3), "");
}

// The empty line between two line feeds is kept, and so is the last line, which has no line feed
// after it.
TEST(TranscriptLines, SplitsAtLineFeedsAndDropsCarriageReturns) {
    auto lines = transcript_lines("a\r\nb\n\nc");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "b");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "c");
}

// Zero stands for "no usable time". It is the answer for a time without an offset, a day that
// doesn't exist such as February 30, a number instead of text, a record that is no object, and a
// time before 1970. Digits past the milliseconds are dropped, not rounded: .1239 gives 123.
TEST(TranscriptTimestamp, ReadsRfc3339WithOffsetOnly) {
    struct Case {
        Json record;
        uint64_t expected;
    } cases[] = {
        // 2024-12-31T22:00:00.123Z
        {{{"timestamp", "2025-01-01T00:00:00.123+02:00"}}, 1735682400123},
        {{{"timestamp", "2026-03-01T23:30:00.1239Z"}}, 1772407800123},
        {{{"timestamp", "1969-12-31T23:59:59Z"}}, 0},
        {{{"timestamp", "2026-03-01T23:30:00"}}, 0},
        {{{"timestamp", "2026-02-30T00:00:00Z"}}, 0},
        {{{"timestamp", "yesterday"}}, 0},
        {{{"timestamp", 1735682400123}}, 0},
        {Json::object(), 0},
        {Json::array({1}), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transcript_timestamp_ms(c.record), c.expected) << c.record.dump();
}

// One parser reads line after line, good and bad mixed, so nothing from one line may show up in
// the next record.
TEST(TranscriptParser, ReadsTheRecordedSessionAndSkipsWhatIsNotOneObject) {
    std::string text = read_text(source_dir() / "tests/cpp/transcripts/data/recorded-session.jsonl");
    TranscriptParser parser;
    std::vector<TranscriptRecord> records;
    // Lines that give no record are skipped, so the indexes below count records and not lines of
    // the file.
    for (auto line : transcript_lines(text))
        if (auto record = parser.parse(line))
            records.push_back(std::move(*record));
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(records[0].type, "queue-operation");
    EXPECT_EQ(records[0].queue_content, "write hello.txt");
    EXPECT_EQ(records[2].type, "user");
    EXPECT_EQ(records[2].content_text, "write hello.txt");
    EXPECT_EQ(records[2].permission_mode, "acceptEdits");
    const TranscriptRecord& call = records[4];
    EXPECT_EQ(call.type, "assistant");
    EXPECT_EQ(call.model, "claude-sonnet-4-5");
    EXPECT_EQ(call.message_id, "msg_d2534ceee99c43ecb971");
    ASSERT_TRUE(call.usage);
    EXPECT_EQ(call.usage->input_tokens, 1200u);
    EXPECT_EQ(call.usage->cache_creation_input_tokens, 300u);
    ASSERT_EQ(call.content_parts.size(), 1u);
    EXPECT_EQ(call.content_parts[0].type, "tool_use");
    EXPECT_EQ(call.content_parts[0].name, "Write");
    EXPECT_EQ(call.content_parts[0].input["file_path"], "/home/user/proj/hello.txt");
    const TranscriptRecord& result = records[5];
    // Uses at(), which throws on an empty list, where [0] would be undefined behaviour.
    EXPECT_EQ(result.content_parts.at(0).tool_use_id, "toolu_7fd7f8fd6be34f3890c4");
    EXPECT_EQ(result.tool_use_result["type"], "create");
    EXPECT_EQ(records[9].type, "cost-state");
    // Exact equality holds because the same decimal text gives the same double on both sides.
    EXPECT_EQ(records[9].total_cost_usd, 0.01485);

    // A line must be exactly one complete JSON object in valid UTF-8. Text after it, a second
    // object, a missing brace, another kind of value or an empty line gives no record.
    for (std::string bad : {"{\"type\":\"user\"} x", "{\"type\":\"user\"", "[1]", "\"user\"", "",
                            "{\"a\":1}{}", "{\"type\":\"user\",\"x\":[1,,2]}", "{\"type\":\"us\xff\"}"})
        EXPECT_FALSE(parser.parse(bad)) << bad;
    // The line is valid JSON but has fields of the wrong type. Those fall back to their defaults
    // and don't cost the record, and the blanks after the object are allowed.
    auto lenient = parser.parse(
        R"({"type":"user","isMeta":"yes","cwd":7,"message":{"content":[{"type":"text","text":5},3]}}  )");
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->is_meta);
    EXPECT_EQ(lenient->cwd, "");
    // The bare 3 is no object and is left out; the text part stays, with empty text in place of
    // the number.
    ASSERT_EQ(lenient->content_parts.size(), 1u);
    EXPECT_EQ(lenient->content_parts[0].text, "");
}
