#include "app/window_look.hpp"

#include <array>
#include <string_view>

namespace {

struct ThemeBackground {
    std::string_view id;
    std::string_view background;
};

// The `bg` colour of each page theme (web/shared/themes.js; a page test keeps the two alike).
constexpr std::array theme_backgrounds = {
    ThemeBackground{"zureve-dark", "#101519"},      ThemeBackground{"zureve-light", "#f3f5f6"},
    ThemeBackground{"zureve-cb", "#101519"},        ThemeBackground{"zureve-hc", "#0a0c0e"},
    ThemeBackground{"catppuccin-mocha", "#1e1e2e"}, ThemeBackground{"tokyo-night", "#1a1b26"},
    ThemeBackground{"gruvbox-dark", "#282828"},     ThemeBackground{"one-dark", "#282c34"},
    ThemeBackground{"dracula", "#282a36"},          ThemeBackground{"github-dark", "#0d1117"},
};

constexpr std::string_view default_theme = "zureve-dark";
constexpr std::string_view system_theme = "system";

std::string background_of(std::string_view id) {
    for (const ThemeBackground& theme : theme_backgrounds)
        if (theme.id == id)
            return std::string(theme.background);
    return background_of(default_theme);
}

// The page's own reading of its settings: a theme that is not a text counts as the default.
std::string stored_theme(const Json& stored_page) {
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
    if (theme == system_theme)
        return {background_of("zureve-dark"), background_of("zureve-light")};
    std::string colour = background_of(theme);
    return {colour, colour};
}
