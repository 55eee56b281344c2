// Transcript search: the raw-line test, the messages that count, rows newest first.
#include "core/utf8.hpp"
#include "records.hpp"
#include "support/driver.hpp"
#include "transcripts/search.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace records;

namespace {

// Turns the kept hits into "role: text" strings, in their order, so one comparison covers order,
// role and text. The total is not part of it and needs its own check.
std::vector<std::string> snippets(const TranscriptMatch& match) {
    std::vector<std::string> out;
    for (const auto& hit : match.hits)
        out.push_back(hit.role + ": " + hit.snippet);
    return out;
}

// Six messages count: "first Zq", the assistant's, "third ZQ", "fourth zq", "Grüße ZQ" and "fifth
// zq". The query also stands in a system reminder, a cwd, a tool result, a tool call, a system
// record and a cut-off last line, and none of those may add to the total.
TEST(TranscriptSearchFile, CountsMatchingMessagesAndKeepsTheFirstThree) {
    TempDir home;
    fs::path path = home / "s1.jsonl";
    write_text(
        path,
        lines({
            user("first Zq"),
            assistant(Json::array({text("second zQ"), text("and more")})),
            user("<system-reminder>zq</system-reminder>"),
            json_dump(Json{{"type", "user"}, {"cwd", "/zq"}, {"message", {{"content", "no hit here"}}}}),
            user(Json::array({{{"type", "tool_result"}, {"tool_use_id", "t"}, {"content", "zq"}}})),
            calls(Json::array({tool_use("t1", "Bash", {{"command", "echo zq"}})})),
            user("third ZQ"),
            json_dump(Json{{"type", "system"}, {"message", {{"content", "zq"}}}}),
            user("fourth zq"),
            // Past the kept hits the same messages count, and the same others do not.
            user("Grüße ZQ"),
            user("<system-reminder>zq</system-reminder>"),
            user(Json::array({{{"type", "tool_result"}, {"tool_use_id", "t"}, {"content", "zq"}}})),
            user("fifth zq"),
            "{\"type\":\"user\",\"message\":{\"content\":\"half-written zq",
        }));
    // The query is given in lower case here, as in the other direct calls; folding and trimming of
    // a typed query is checked through the command further down.
    auto match = transcript_search_file(path, "zq");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->total, 6u);
    // The assistant's two text parts are one message, joined by a space, so they give one hit.
    // From the fourth match on, only the total grows.
    EXPECT_EQ(snippets(*match), (std::vector<std::string>{"user: first Zq", "assistant: second zQ and more",
                                                          "user: third ZQ"}));
    EXPECT_EQ(match->id, "s1");
    // A later line carries the cwd "/zq", which must not replace this one.
    EXPECT_EQ(match->cwd, "/p");
    EXPECT_EQ(match->title, "first Zq");
    // In a field outside the message text only: the line passes the raw test, but gives no row.
    write_text(home / "s2.jsonl", lines({user("no hit here", "/zq")}));
    EXPECT_FALSE(transcript_search_file(home / "s2.jsonl", "zq"));
}

TEST(TranscriptSearchFile, LowerCasesInFullAndStopsAtALineThatIsNotUtf8) {
    TempDir home;
    struct Case {
        std::string name;
        std::string text;
        std::string query;
        bool found;
    } cases[] = {
        {"accents", "CAFÉ au lait", "café", true},
        {"kelvin", "20 \u212A here", "20 k", true}, // the Kelvin sign lower-cases to an ASCII "k"
        {"dotted", "\u0130stanbul", "i\u0307stanbul", true},
        {"ascii line, other query", "CAFE", "café", false},
        {"escaped quote", "say \"hi\"", "\"hi\"", false}, // the raw line holds \" only
    };
    // Each case has a file of its own, named after the case, so a match can come from no other
    // case's text.
    for (const Case& c : cases) {
        fs::path path = home / (c.name + ".jsonl");
        write_text(path, lines({user(c.text)}));
        EXPECT_EQ(transcript_search_file(path, c.query).has_value(), c.found) << c.name;
    }
    fs::path broken = home / "broken.jsonl";
    // The byte FF can't occur in UTF-8. Reading ends at that line but keeps what came before it:
    // "before needle" is the one match, and "after needle" is not reached.
    write_text(broken,
               lines({user("before needle"), "{\"type\":\"user\",\"message\":{\"content\":\"\xff needle\"}}",
                      user("after needle")}));
    auto match = transcript_search_file(broken, "needle");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->total, 1u);
}

// The two matches lie about 3 MB into a single line and at the very end of the file, so a line
// lost or cut where one read ends and the next begins would change the total or a snippet.
TEST(TranscriptSearchFile, FindsMatchesAcrossReadBuffersAndInLongLines) {
    TempDir home;
    fs::path path = home / "long.jsonl";
    std::string text;
    for (int i = 0; i < 3000; ++i) // about 3 MB of short lines around one 3 MB line
        text += user("filler line " + std::to_string(i) + std::string(1000, 'f')) + "\n";
    text += user(std::string(3 << 20, 'x') + " needle") + "\n";
    // Just the last line, number 2999, holds the needle; the others end in 1000 filler letters.
    for (int i = 0; i < 3000; ++i)
        text += user("filler line " + std::to_string(i) + (i == 2999 ? " needle" : std::string(1000, 'f'))) +
                "\n";
    write_text(path, text);
    auto match = transcript_search_file(path, "needle");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->total, 2u);
    // The 70 characters kept before the match are 69 times "x" and the space, with the mark for
    // the text cut off in front.
    EXPECT_EQ(match->hits[0].snippet, "\u2026" + std::string(69, 'x') + " needle");
    EXPECT_EQ(match->hits[1].snippet, "filler line 2999 needle");
}

// Encodes one character as UTF-8. There is no branch for a single byte, so c must be 0x80 or more,
// and the caller has to leave out surrogates. For 0x130 the upper bits give 0xC0 | 4 = C4 and the
// lower six give 0x80 | 0x30 = B0.
std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x800) {
        out = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        // 0x212A becomes E2 84 AA: 2 from the top bits, 4 from the middle six, 0x2A from the last
        // six.
        out = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
    } else {
        out = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
               static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

// The line test reads ASCII lines in ASCII lower case; that is sound only while these two
// characters are the only ones whose lower case holds ASCII.
TEST(LowerCaseFull, OnlyTwoCharactersOutsideAsciiLowerToAscii) {
    std::vector<char32_t> found;
    for (char32_t c = 0x80; c < 0x110000; ++c) {
        // Surrogates have no valid UTF-8 form, so encoding them would test text that can't occur.
        if (c >= 0xD800 && c < 0xE000)
            continue;
        std::string lower = unicode_lower(utf8_of(c));
        // In UTF-8 a byte below 0x80 is a whole ASCII character, so one such byte is enough. 0x130
        // lower-cases to "i" and a combining dot, which counts although the rest is not ASCII.
        if (std::any_of(lower.begin(), lower.end(),
                        [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
            found.push_back(c);
    }
    EXPECT_EQ(found, (std::vector<char32_t>{0x130, 0x212A}));
}

// Runs the search through the real program, with HOME set to the temporary folder so that it finds
// the projects written here.
TEST(TranscriptSearch, NewestSessionsFirstUpToTheLimit) {
    TempDir home;
    fs::path projects = home / ".claude" / "projects";
    write_text(projects / "-a" / "old.jsonl", lines({user("the Zq word"), user("Zq")}));
    write_text(projects / "-b" / "new.jsonl",
               lines({user(std::string(71, 'b') + "Zq" + std::string(80, 'a'))}));
    write_text(projects / "-b" / "none.jsonl", lines({user("nothing")}));
    // The times are set by hand because rows are ordered by them, and files written in quick
    // succession could come out equal. "none.jsonl" keeps its much later time and still gives no
    // row.
    set_mtime(projects / "-a" / "old.jsonl", 1'700'000'000);
    set_mtime(projects / "-b" / "new.jsonl", 1'700'000'100);

    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    Json rows = driver.ok("transcript_search", {{"query", "  ZQ "}});
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    EXPECT_EQ(rows[0]["id"], "new");
    // One of the 71 "b" and ten of the 80 "a" are cut, which leaves 70 on each side and a mark at
    // both ends.
    EXPECT_EQ(rows[0]["hits"][0]["snippet"],
              "\u2026" + std::string(70, 'b') + "Zq" + std::string(70, 'a') + "\u2026");
    // Compared as text, so the order of the keys is checked too. The file time of 1,700,000,000
    // seconds is reported in milliseconds.
    EXPECT_EQ(
        json_dump(rows[1]),
        R"({"id":"old","cwd":"/p","title":"the Zq word","modified_ms":1700000000000,)"
        R"("hits":[{"role":"user","snippet":"the Zq word"},{"role":"user","snippet":"Zq"}],"total":2})");
    EXPECT_EQ(driver.ok("transcript_search", {{"query", "zq"}, {"limit", 1}}).size(), 1u);
    EXPECT_EQ(driver.ok("transcript_search", {{"query", "zq"}, {"limit", 0}}), Json::array());
    // Trimmed, this is one character, which is too short to search. The new session's text does
    // hold "a", so the empty answer comes from the length.
    EXPECT_EQ(driver.ok("transcript_search", {{"query", " a "}}), Json::array());
    EXPECT_EQ(driver.ok("transcript_search", {{"query", "wo"}}).size(), 1u); // two characters search
    EXPECT_EQ(driver.finish(), 0);
}

} // namespace
