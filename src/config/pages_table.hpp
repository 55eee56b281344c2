#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The generated index over the one blob that holds every page gzip-compressed.
struct EmbeddedPage {
    std::string_view path;
    std::string_view mime;
    size_t offset;
    size_t packed_size;
    size_t size;
};

std::span<const EmbeddedPage> embedded_pages();
const char* embedded_pages_blob();
