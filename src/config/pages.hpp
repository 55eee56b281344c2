#pragma once

#include <optional>
#include <string>
#include <string_view>

// The pages built into the program, looked up by their exact absolute path ("/index.html").
struct PageAsset {
    std::string body; // decompressed
    std::string_view mime;
};

std::optional<PageAsset> page_asset(std::string_view path);

// How many pages are built in (for diagnostics and tests).
size_t page_count();
