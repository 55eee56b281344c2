// The pure rules of the phone socket: what a message types, the named keys, the command table, the
// name rule and what a relayed word reports.
#include "phone/socket/ws_relay.hpp"
#include "phone/words/table.hpp"
#include "phone/words/ws_commands.hpp"

#include <gtest/gtest.h>

namespace {

// The terminal's bracketed-paste markers. The pair is expected even when cleaning leaves no text,
// so each expected value is the typed part set between these two.
const std::string open_paste = "\x1b[200~";
const std::string close_paste = "\x1b[201~";

TEST(PhoneCommands, APasteDropsControlsAndTypesLineEndsAsCarriageReturns) {
    // A CRLF pair counts as one line end and becomes one CR, the line end at the very end is
    // trimmed, and tab survives although it is a control character. Dropping ESC leaves "[31m"
    // behind as plain characters.
    struct Case {
        std::string text;
        std::string typed;
    } cases[] = {
        {"a\r\nb\n", "a\rb"},
        {"a\rb", "ab"},                     // a lone CR is a control character
        {"x\t y \n \u2003", "x\t y"},       // trailing Unicode white space goes, inner stays
        {"\x01\x1b[31m\x7f\u0085", "[31m"}, // C0, DEL and C1 controls are dropped
        {"\x01\x02", ""},                   // nothing left: the two markers alone
        {"é\r\n\r\nü", "é\r\rü"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_paste_bytes(c.text), open_paste + c.typed + close_paste) << c.text;
    // 25000 characters go in and 20000 come out between the markers: the cut applies to the text
    // alone, so the closing marker still ends the paste.
    std::string long_text(25000, 'z');
    EXPECT_EQ(console_paste_bytes(long_text), open_paste + std::string(20000, 'z') + close_paste);
}

TEST(PhoneCommands, NamedKeysAreExact) {
    // Names match exactly and by case: "Up" and the empty name give no bytes, and neither does
    // "6", although "1" and "5" are keys.
    struct Case {
        std::string name;
        std::optional<std::string> bytes;
    } cases[] = {{"1", "1"},           {"5", "5"},          {"6", std::nullopt},     {"up", "\x1b[A"},
                 {"down", "\x1b[B"},   {"right", "\x1b[C"}, {"left", "\x1b[D"},      {"enter", "\r"},
                 {"esc", "\x1b"},      {"tab", "\t"},       {"shift+tab", "\x1b[Z"}, {"ctrl+c", "\x03"},
                 {"Up", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(phone_key_bytes(c.name), c.bytes) << c.name;
}

TEST(PhoneCommands, TheTableGivesEachWordItsLevelAndAnswerer) {
    // A row without a level is a word the table must not know; its in_gateway value is then not
    // looked at.
    struct Case {
        std::string word;
        std::optional<PhoneLevel> level;
        bool in_gateway;
    } cases[] = {{"doc", PhoneLevel::View, false},       {"push_key", PhoneLevel::View, true},
                 {"push_test", PhoneLevel::View, false}, {"say", PhoneLevel::Reply, true},
                 {"photo", PhoneLevel::Reply, false},    {"answer", PhoneLevel::Reply, true},
                 {"fit", PhoneLevel::Full, true},        {"templates", PhoneLevel::Full, false},
                 {"Doc", std::nullopt, false},           {"", std::nullopt, false}};
    for (const auto& c : cases) {
        const PhoneWordEntry* entry = phone_word(c.word);
        // A mismatch ends the test here, so further down a non-null entry goes with a level that
        // can be read.
        ASSERT_EQ(entry != nullptr, c.level.has_value()) << c.word;
        if (entry) {
            EXPECT_EQ(entry->level, *c.level) << c.word;
            // The kind of body tells who answers: a PhoneSocketWord is handled by the gateway
            // itself, while the other words go to the host.
            EXPECT_EQ(std::holds_alternative<PhoneSocketWord>(entry->body), c.in_gateway) << c.word;
        }
    }
    Phone view;
    view.name = "V";
    view.level = PhoneLevel::View;
    EXPECT_TRUE(phone_word_allowed(view, "docs"));
    EXPECT_EQ(phone_word_allowed(view, std::string(50, 'w')).error(), "That cannot be done from a phone.");
    EXPECT_FALSE(phone_word_allowed(view, "key"));
}

TEST(PhoneCommands, TheNameRuleLooksAtThreeTexts) {
    // Only session, template and id are judged, and only when they hold strings. 100 characters
    // pass and 101 fail, an empty string passes, and a space or a non-ASCII letter fails.
    // Arguments that are no object have nothing to judge.
    struct Case {
        std::string args;
        bool valid;
    } cases[] = {
        {R"({"session":"a b"})", false},
        {R"({"template":")" + std::string(101, 't') + "\"}", false},
        {R"({"id":"é"})", false},
        {R"({"session":")" + std::string(100, 's') + "\"}", true},
        {R"({"session":"","id":"A-z_09"})", true},
        {R"({"session":5,"id":[1],"other":"a b"})", true},
        {R"("not an object")", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phone_names_valid(Json::parse(c.args)), c.valid) << c.args;
}

TEST(PhoneCommands, OnlyReportedWordsReportTheirDetail) {
    // The detail has the same five fields for each reported word. An action of 401 characters
    // comes out empty, a push that is no boolean becomes false, and the session in the answer wins
    // over the one asked for. An id fills job for run_job but not for resume.
    struct Case {
        std::string word;
        std::string args;
        std::string answer;
        std::string detail; // "" for none
    } cases[] = {
        {"commit", R"({"repo":"/r","push":true})", "{}",
         R"({"session":"","repo":"/r","action":"","push":true,"job":""})"},
        {"stage", R"({"repo":"/r"})", "{}", ""},
        {"run_job", R"({"id":"abcdefghijkl"})", "null",
         R"({"session":"","repo":"","action":"","push":false,"job":"abcdefghijkl"})"},
        {"git", R"({"action":")" + std::string(401, 'a') + R"(","push":"yes"})", "{}",
         R"({"session":"","repo":"","action":"","push":false,"job":""})"},
        {"resume", R"({"session":"asked","id":"x"})", R"({"session":"answered"})",
         R"({"session":"answered","repo":"","action":"","push":false,"job":""})"},
    };
    for (const auto& c : cases) {
        auto detail = phone_report_detail(c.word, Json::parse(c.args), Json::parse(c.answer));
        EXPECT_EQ(detail ? json_dump(*detail) : "", c.detail) << c.word;
    }
}

} // namespace
