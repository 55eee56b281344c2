#include "core/kept_output.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

// The start and the end of a stream, cut where no character is split; nothing cut when it fits.
TEST(KeptOutput, KeepsTheStartAndTheEndWithWholeCharacters) {
    KeptOutput whole(4, 4);
    whole.append("abcd");
    whole.append("efgh");
    EXPECT_EQ(whole.text(), "abcdefgh");
    EXPECT_EQ(whole.left_out(), 0u);

    KeptOutput cut(3, 3);
    std::string accents;
    for (int i = 0; i < 1000; ++i)
        accents += "é"; // two bytes each
    for (size_t at = 0; at < accents.size(); at += 7)
        cut.append(std::string_view(accents).substr(at, 7));
    EXPECT_EQ(cut.left_out(), accents.size() - 6);
    EXPECT_EQ(cut.text(), "é\n[… 1996 bytes of output left out …]\né");
    EXPECT_TRUE(is_valid_utf8(cut.text()));
}
