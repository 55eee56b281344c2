// The snippet around a match, shared by transcript search and document search.
#include "core/utf8.hpp"
#include "transcripts/search_snippet.hpp"

#include <gtest/gtest.h>

namespace {

std::string repeat(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

const std::string dots = "\u2026";

TEST(SearchSnippet, CutsSeventyCharactersEachSideOfTheFirstMatch) {
    struct Case {
        std::string text;
        std::string query;
        std::optional<std::string> snippet;
    };
    const std::string before70 = repeat("b", 70), before71 = repeat("b", 71);
    const Case cases[] = {
        // A match at character 70 starts the cut at the text's start; at 71 one character goes.
        {before70 + "NEEDLE", "needle", before70 + "NEEDLE"},
        {before71 + "NEEDLE", "needle", dots + before70 + "NEEDLE"},
        // Text running on past 70 characters after the match gets the closing mark.
        {"NEEDLE" + repeat("a", 71), "needle", "NEEDLE" + repeat("a", 70) + dots},
        {"NEEDLE" + repeat("a", 70), "needle", "NEEDLE" + repeat("a", 70)},
        // Runs of white space fold, both ends are trimmed; the first match decides.
        {"  one\t\t two\n\nneedle  \u3000 three needle ", "needle", "one two needle three needle"},
        // Characters, not bytes, are counted.
        {repeat("\u00e9", 71) + "Needle", "needle", dots + repeat("\u00e9", 70) + "Needle"},
        {"nothing here", "needle", std::nullopt},
        // Lower-casing "İ" gives two characters: the first 140 characters, as written.
        {"\u0130 " + repeat("x", 150) + " NEEDLE", "needle", "\u0130 " + repeat("x", 138)},
        {"\u0130 no match", "needle", std::nullopt},
        // An empty query matches every text the same way.
        {repeat("y", 150), "", repeat("y", 140)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search_snippet(c.text, c.query), c.snippet) << c.text;
}

TEST(SearchSnippet, LowerCasingIsFullUnicodeWithFinalSigma) {
    EXPECT_EQ(unicode_lower("ΟΔΟΣ ODOS\nΣΑ"), "οδος odos\nσα");
    EXPECT_EQ(unicode_lower("Straße İ"), "straße i\u0307");
    EXPECT_EQ(search_snippet("Die STRASSE", "strasse"), "Die STRASSE");
}

} // namespace
