// The phones' console mirror: sizes, the bounded scrollback and its rule of 64 tabs.
#include "phone/broadcast.hpp"
#include "phone/mirror.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleMirror, ScrollbackKeepsItsTailOncePastTheLimit) {
    struct Case {
        size_t appended;
        size_t kept;
        bool truncated;
    } cases[] = {{640000, 640000, false}, {640001, 512000, true}, {700000, 512000, true}};
    for (const auto& c : cases) {
        BroadcastChannel phones;
        ConsoleMirror mirror(phones);
        mirror_set_size(mirror, "t", 80, 24, true);
        std::string bytes(c.appended, 'a');
        bytes.back() = 'z';
        mirror_append(mirror, "t", bytes);
        auto tab = mirror.tab("t");
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->scrollback.size(), c.kept);
        EXPECT_EQ(tab->scrollback.back(), 'z');
        EXPECT_EQ(tab->truncated, c.truncated);
    }
}

TEST(ConsoleMirror, ANewStartEmptiesItsTabAndAResizeKeepsIt) {
    BroadcastChannel phones;
    ConsoleMirror mirror(phones);
    mirror_set_size(mirror, "t", 0, 0, true);
    mirror_append(mirror, "t", std::string(700000, 'x'));
    mirror_set_size(mirror, "t", 5, 1, false);
    EXPECT_EQ(mirror.tab("t")->scrollback.size(), 512000u);
    EXPECT_EQ(mirror.tab("t")->cols, 5);
    EXPECT_EQ(mirror.tab("t")->rows, 1);
    mirror_set_size(mirror, "t", 80, 24, true);
    EXPECT_TRUE(mirror.tab("t")->scrollback.empty());
    EXPECT_FALSE(mirror.tab("t")->truncated);

    mirror_set_size(mirror, "resized-only", 90, 30, false);
    EXPECT_EQ(mirror.tab("resized-only")->cols, 90);
    mirror_remove_tab(mirror, "t");
    mirror_remove_tab(mirror, "never-there");
    mirror_append(mirror, "t", "lost");
    EXPECT_FALSE(mirror.tab("t"));
}

TEST(ConsoleMirror, A65thConsoleEmptiesTheMapButAKnownOneDoesNot) {
    BroadcastChannel phones;
    ConsoleMirror mirror(phones);
    for (int i = 0; i < 64; ++i) {
        mirror_set_size(mirror, "tab" + std::to_string(i), 80, 24, true);
        mirror_append(mirror, "tab" + std::to_string(i), "out");
    }
    mirror_set_size(mirror, "tab7", 80, 24, true);
    EXPECT_EQ(mirror.tab_count(), 64u);
    EXPECT_EQ(mirror.tab("tab8")->scrollback, "out");
    mirror_set_size(mirror, "tab64", 80, 24, true);
    EXPECT_EQ(mirror.tab_count(), 1u);
    EXPECT_TRUE(mirror.tab("tab64"));
}

} // namespace
