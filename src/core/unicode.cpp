#include "core/unicode.hpp"

#include "core/utf8.hpp"

#include <cstring>
#include <dlfcn.h>
// Declarations and the versioned entry names only: the library is opened on first use, so the
// `--hook` start, which never lower-cases, does not pay for loading it.
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#define TB_NAME_TEXT(name) #name
#define TB_ENTRY_NAME(name) TB_NAME_TEXT(name)

namespace {

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

void append_ascii_lower(std::string& out, std::string_view text) {
    size_t at = out.size();
    out.append(text);
    for (char* c = out.data() + at; c != out.data() + out.size(); ++c)
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c + ('a' - 'A'));
}

struct IcuCasing {
    decltype(&u_strFromUTF8WithSub) from_utf8;
    decltype(&u_strToLower) to_lower;
    decltype(&u_strToUTF8) to_utf8;
};

template <typename Function>
bool find_entry(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const IcuCasing* icu_casing() {
    static const IcuCasing* loaded = []() -> const IcuCasing* {
        void* library =
            ::dlopen("libicuuc.so." TB_ENTRY_NAME(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
        static IcuCasing casing;
        if (!library || !find_entry(library, TB_ENTRY_NAME(u_strFromUTF8WithSub), casing.from_utf8) ||
            !find_entry(library, TB_ENTRY_NAME(u_strToLower), casing.to_lower) ||
            !find_entry(library, TB_ENTRY_NAME(u_strToUTF8), casing.to_utf8))
            return nullptr;
        return &casing;
    }();
    return loaded;
}

// Through UTF-16, ICU's own form; the root locale's full mapping. Without ICU only ASCII is lowered.
void append_icu_lower(std::string& out, std::string_view text) {
    const IcuCasing* icu = icu_casing();
    UErrorCode status = U_ZERO_ERROR;
    std::u16string wide(text.size() + 1, u'\0');
    int32_t wide_length = 0;
    if (icu)
        icu->from_utf8(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    // Full lower-casing turns one character into at most three.
    std::u16string lower(3 * static_cast<size_t>(wide_length) + 1, u'\0');
    int32_t lower_length = 0;
    if (icu && U_SUCCESS(status))
        lower_length = icu->to_lower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                     wide_length, "", &status);
    std::string narrow(3 * static_cast<size_t>(lower_length) + 1, '\0');
    int32_t narrow_length = 0;
    if (icu && U_SUCCESS(status))
        icu->to_utf8(narrow.data(), static_cast<int32_t>(narrow.size()), &narrow_length, lower.data(),
                     lower_length, &status);
    if (!icu || U_FAILURE(status)) {
        append_ascii_lower(out, text);
        return;
    }
    out.append(narrow.data(), static_cast<size_t>(narrow_length));
}

} // namespace

// Casing context (final sigma) never reaches across a line break, so each line is lowered alone.
std::string lower_case_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const void* newline = std::memchr(text.data(), '\n', text.size());
        size_t length = newline ? static_cast<const char*>(newline) - text.data() + 1 : text.size();
        std::string_view line = text.substr(0, length);
        if (is_ascii(line))
            append_ascii_lower(out, line);
        else
            append_icu_lower(out, line);
        text.remove_prefix(length);
    }
    return out;
}

std::u32string code_points(std::string_view text) {
    std::string valid = utf8_lossy(text);
    std::u32string points;
    points.reserve(valid.size());
    auto byte = [&](size_t i) { return static_cast<unsigned char>(valid[i]); };
    for (size_t at = 0; at < valid.size();) {
        unsigned char lead = byte(at);
        if (lead < 0x80) {
            points.push_back(lead);
            at += 1;
        } else if (lead < 0xE0) {
            points.push_back((lead & 0x1Fu) << 6 | (byte(at + 1) & 0x3Fu));
            at += 2;
        } else if (lead < 0xF0) {
            points.push_back((lead & 0x0Fu) << 12 | (byte(at + 1) & 0x3Fu) << 6 | (byte(at + 2) & 0x3Fu));
            at += 3;
        } else {
            points.push_back((lead & 0x07u) << 18 | (byte(at + 1) & 0x3Fu) << 12 |
                             (byte(at + 2) & 0x3Fu) << 6 | (byte(at + 3) & 0x3Fu));
            at += 4;
        }
    }
    return points;
}

std::string utf8_from_code_points(std::u32string_view points) {
    std::string out;
    out.reserve(points.size());
    for (char32_t c : points) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool is_white_space_code_point(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}
