/*
 * Lower-cases UTF-8 text, converts between UTF-8 and code points, and tells white space.
 * lower_case_full cuts its text into pieces and sends those with non-ASCII bytes through ICU,
 * which icu_casing opens at run time; each thread then keeps a case map of its own. When the
 * library, an entry point or a conversion fails, the piece falls back to ASCII lowering, so
 * callers get text rather than an error.
 */
#include "core/unicode.hpp"

#include "core/utf8.hpp"

#include <cstring>
#include <dlfcn.h>
// Declarations and the versioned entry names only: the library is opened on first use, so the
// `--hook` start, which never lower-cases, does not pay for loading it.
#include <unicode/ucasemap.h>
#include <unicode/uvernum.h>

// Two steps are needed because # does not expand its argument. ICU's headers define names such as
// ucasemap_open as macros for the versioned symbol, and the outer macro lets that expansion happen
// before the name becomes the string dlsym looks up.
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
    // Only what is appended here is lowered; text already in `out` keeps its case.
    size_t at = out.size();
    out.append(text);
    for (char* c = out.data() + at; c != out.data() + out.size(); ++c)
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c + ('a' - 'A'));
}

// The function types come from ICU's headers, the addresses from the library opened at run time.
struct IcuCasing {
    decltype(&ucasemap_open) open;
    decltype(&ucasemap_close) close;
    decltype(&ucasemap_utf8ToLower) to_lower;
};

template <typename Function>
bool find_entry(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const IcuCasing* icu_casing() {
    // Runs once per process, and a failure is remembered too, so a missing library is not searched
    // for again. The library is never closed, which keeps the pointers valid until the end.
    static const IcuCasing* loaded = []() -> const IcuCasing* {
        void* library =
            ::dlopen("libicuuc.so." TB_ENTRY_NAME(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
        static IcuCasing casing;
        // All three entries must be found: a map that could be opened but not used or closed would
        // be of no help.
        if (!library || !find_entry(library, TB_ENTRY_NAME(ucasemap_open), casing.open) ||
            !find_entry(library, TB_ENTRY_NAME(ucasemap_close), casing.close) ||
            !find_entry(library, TB_ENTRY_NAME(ucasemap_utf8ToLower), casing.to_lower))
            return nullptr;
        return &casing;
    }();
    return loaded;
}

// One case map of the root locale per thread, closed as the thread ends.
class RootCaseMap {
public:
    explicit RootCaseMap(const IcuCasing& icu) : icu_(icu) {
        UErrorCode status = U_ZERO_ERROR;
        map_ = icu_.open("", 0, &status);
        // A map that could not be opened is stored as null, which skips the close and makes
        // append_icu_lower fall back.
        if (U_FAILURE(status))
            map_ = nullptr;
    }
    ~RootCaseMap() {
        if (map_)
            icu_.close(map_);
    }
    UCaseMap* get() const { return map_; }

private:
    const IcuCasing& icu_;
    UCaseMap* map_ = nullptr;
};

// Without ICU only ASCII is lowered.
void append_icu_lower(std::string& out, std::string_view line) {
    const IcuCasing* icu = icu_casing();
    if (!icu) {
        append_ascii_lower(out, line);
        return;
    }
    // Built on a thread's first call that gets this far, then reused, which saves opening a map
    // for each piece.
    thread_local RootCaseMap map(*icu);
    size_t at = out.size();
    bool lowered = false;
    // Full lower-casing makes at most three bytes of one.
    out.resize_and_overwrite(at + 3 * line.size(), [&](char* data, size_t size) {
        // ICU writes straight behind the existing text, and the returned number becomes the
        // string's new size. On failure that is `at`, which discards partial output and keeps what
        // was there before, so the ASCII fallback below starts from a clean end.
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = map.get() ? icu->to_lower(map.get(), data + at, static_cast<int32_t>(size - at),
                                                   line.data(), static_cast<int32_t>(line.size()), &status)
                                   : 0;
        lowered = map.get() && U_SUCCESS(status);
        return lowered ? at + static_cast<size_t>(length) : at;
    });
    if (!lowered)
        append_ascii_lower(out, line);
}

} // namespace

// Casing context (final sigma) never reaches across a line break, so the text is lowered in pieces
// of whole lines: a piece of ASCII alone, any other through ICU.
std::string lower_case_full(std::string_view text) {
    constexpr size_t piece_size = 16 * 1024;
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        size_t length = text.size();
        if (length > piece_size) {
            // The search starts at 16 KiB and the piece includes the newline it finds. A line is
            // never cut, so a piece can be longer than that, up to the whole text when no newline
            // follows.
            size_t newline = text.find('\n', piece_size);
            length = newline == std::string_view::npos ? text.size() : newline + 1;
        }
        std::string_view piece = text.substr(0, length);
        if (is_ascii(piece))
            append_ascii_lower(out, piece);
        else
            append_icu_lower(out, piece);
        text.remove_prefix(length);
    }
    return out;
}

std::u32string code_points(std::string_view text) {
    // The loop below reads continuation bytes without checking them or the end of the text, so it
    // must run on the repaired copy and not on `text`.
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
            // The lead byte gives the high bits and each continuation byte six more: C3 A9 is 3 <<
            // 6 | 0x29 = U+00E9.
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

// The reverse of code_points: the value's range picks the number of bytes. U+00E9 gives 0xC0 | 3 =
// C3 and 0x80 | 0x29 = A9.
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

// Wider than the blanks of trim and split_words: it takes in the no-break space U+00A0 and the
// ideographic space U+3000. The zero-width space U+200B lies just past the 2000 to 200A range and
// does not count.
bool is_white_space_code_point(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}
