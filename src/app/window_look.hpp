#pragma once

// The colour the window shows before its page has painted: the background of the theme the page
// last saved, so that the start-up shows no light frame before a dark page (or the reverse); and the
// window's own theme kind, set before the page asks for it.
#include "core/json.hpp"

#include <optional>
#include <string>

struct WindowBackground {
    std::string dark;                // "#rrggbb" on a system that prefers dark colours
    std::string light;               // on one that prefers light colours; the same for a fixed theme
    std::optional<std::string> kind; // "dark" or "light" for a fixed theme; none for the system's
};

// From the page's stored document (`store_load`'s value, null when there is none).
WindowBackground window_background(const Json& stored_page);
