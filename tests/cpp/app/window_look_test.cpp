// The colour and theme kind the window shows before its page paints, from the page's stored theme.
#include "app/window_look.hpp"

#include <gtest/gtest.h>

namespace {

Json stored_with_theme(Json theme) {
    Json page = Json::object();
    page["version"] = 1;
    page["settings"] = Json::object();
    page["settings"]["theme"] = std::move(theme);
    return page;
}

TEST(WindowBackground, FollowsTheStoredTheme) {
    struct Case {
        Json stored;
        std::string dark, light;
        std::optional<std::string> kind;
    };
    Json other_version = stored_with_theme("dracula");
    other_version["version"] = 2;
    const Case cases[] = {
        {Json(nullptr), "#101519", "#101519", "dark"},
        {stored_with_theme("dracula"), "#282a36", "#282a36", "dark"},
        {stored_with_theme("zureve-light"), "#f3f5f6", "#f3f5f6", "light"},
        // "system" leaves the choice to the system's preference, as the page does.
        {stored_with_theme("system"), "#101519", "#f3f5f6", std::nullopt},
        {stored_with_theme("no-such-theme"), "#101519", "#101519", "dark"},
        {stored_with_theme(7), "#101519", "#101519", "dark"},
        // The page ignores a document of another version, so its default theme shows.
        {other_version, "#101519", "#101519", "dark"},
    };
    for (const Case& c : cases) {
        WindowBackground background = window_background(c.stored);
        EXPECT_EQ(background.dark, c.dark) << c.stored.dump();
        EXPECT_EQ(background.light, c.light) << c.stored.dump();
        EXPECT_EQ(background.kind, c.kind) << c.stored.dump();
    }
}

} // namespace
