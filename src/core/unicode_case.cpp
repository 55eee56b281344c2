#include "core/utf8.hpp"

#include "core/text.hpp"

#include <cstring>
#include <dlfcn.h>
// Declarations and the versioned entry names only: the library is opened on first use.
#include <unicode/ucasemap.h>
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
    static const IcuCasing* loaded = []() -> const IcuCasing* {
        void* library =
            ::dlopen("libicuuc.so." TB_ENTRY_NAME(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
        static IcuCasing casing;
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
    thread_local RootCaseMap map(*icu);
    size_t at = out.size();
    bool lowered = false;
    // Full lower-casing makes at most three bytes of one.
    out.resize_and_overwrite(at + 3 * line.size(), [&](char* data, size_t size) {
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
std::string unicode_lower(std::string_view input) {
    std::string repaired = is_valid_utf8(input) ? std::string() : utf8_lossy(input);
    std::string_view text = repaired.empty() ? input : repaired;
    constexpr size_t piece_size = 16 * 1024;
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        size_t length = text.size();
        if (length > piece_size) {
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
