#include "core/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    std::string lower;
    wide.toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}
