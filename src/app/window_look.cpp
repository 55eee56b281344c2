/*
 * Picks the window's first colours from the page's stored document. The document is read step by
 * step down to a theme id, which is then looked up in a fixed table. A document of the wrong shape
 * or an unknown id ends at the default theme, so the caller gets colours and not an error.
 */
#include "app/window_look.hpp"

#include <array>
#include <string_view>

namespace {

struct ThemeBackground {
    std::string_view id;
    std::string_view background;
    std::string_view kind;
};

// The `bg` colour and the kind of each page theme (web/shared/themes.js; a page test keeps the two
// alike).
constexpr std::array theme_backgrounds = {
    ThemeBackground{"zureve-dark", "#101519", "dark"},
    ThemeBackground{"zureve-light", "#f3f5f6", "light"},
    ThemeBackground{"zureve-cb", "#101519", "dark"},
    ThemeBackground{"zureve-hc", "#0a0c0e", "dark"},
    ThemeBackground{"catppuccin-mocha", "#1e1e2e", "dark"},
    ThemeBackground{"tokyo-night", "#1a1b26", "dark"},
    ThemeBackground{"gruvbox-dark", "#282828", "dark"},
    ThemeBackground{"one-dark", "#282c34", "dark"},
    ThemeBackground{"dracula", "#282a36", "dark"},
    ThemeBackground{"github-dark", "#0d1117", "dark"},
};

constexpr std::string_view default_theme = "zureve-dark";
constexpr std::string_view system_theme = "system";

const ThemeBackground& theme_of(std::string_view id) {
    for (const ThemeBackground& theme : theme_backgrounds)
        if (theme.id == id)
            return theme;
    // Ends after one more call because the default id has a row in the table; if that row were
    // removed or renamed, an unknown id would recurse without end.
    return theme_of(default_theme);
}

// The page's own reading of its settings: a theme that is not a text counts as the default.
std::string stored_theme(const Json& stored_page) {
    // The object test comes first because value() throws on other JSON types. A missing version
    // reads as null, which differs from 1 and so gives the default theme.
    if (!stored_page.is_object() || stored_page.value("version", Json()) != Json(1))
        return std::string(default_theme);
    auto settings = stored_page.find("settings");
    if (settings == stored_page.end() || !settings->is_object())
        return std::string(default_theme);
    auto theme = settings->find("theme");
    return theme != settings->end() && theme->is_string() ? theme->get<std::string>()
                                                          : std::string(default_theme);
}

} // namespace

WindowBackground window_background(const Json& stored_page) {
    std::string theme = stored_theme(stored_page);
    // "system" has no row in the table, so it must be caught before the lookup, which would turn
    // it into the default theme.
    if (theme == system_theme)
        return {std::string(theme_of("zureve-dark").background),
                std::string(theme_of("zureve-light").background), std::nullopt};
    // For "one-dark" both colours are "#282c34" and the kind is "dark".
    const ThemeBackground& fixed = theme_of(theme);
    return {std::string(fixed.background), std::string(fixed.background), std::string(fixed.kind)};
}
