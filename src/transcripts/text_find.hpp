#pragma once

#include <cstring>
#include <string_view>

// Whether `needle` occurs in `text`. The raw-line tests of the transcript readers run over every byte
// of a 24 MiB tail: memmem skips ahead where std::string_view::find stops at every match of the
// needle's first letter (in transcript text most of them), about three times faster here.
inline bool contains_text(std::string_view text, std::string_view needle) {
    return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}
