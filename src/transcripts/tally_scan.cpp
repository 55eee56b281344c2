#include "transcripts/tally_scan.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view usage_key = "\"usage\"";
constexpr std::string_view cost_state_text = "\"cost-state\"";

bool holds_either(std::string_view text) {
    return ::memmem(text.data(), text.size(), usage_key.data(), usage_key.size()) ||
           ::memmem(text.data(), text.size(), cost_state_text.data(), cost_state_text.size());
}

bool starts_either(std::string_view rest) {
    return rest.starts_with(usage_key) || rest.starts_with(cost_state_text);
}

// The plain way: the line feed first, then the two texts before it.
TallyScan scan_plain(std::string_view bytes, size_t from, bool holds) {
    const void* feed = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
    TallyScan scan;
    scan.complete = feed != nullptr;
    scan.end = feed ? static_cast<size_t>(static_cast<const char*>(feed) - bytes.data()) : bytes.size();
    scan.holds = holds || holds_either(bytes.substr(from, scan.end - from));
    return scan;
}

// One block of places from `at`: the line's end when a line feed or one of the texts is among
// them, none when the scan goes on.
std::optional<TallyScan> block_result(std::string_view bytes, size_t at, uint32_t feeds, uint32_t places) {
    if (feeds != 0)
        places &= (1u << __builtin_ctz(feeds)) - 1;
    for (; places != 0; places &= places - 1)
        if (starts_either(bytes.substr(at + static_cast<size_t>(__builtin_ctz(places)))))
            return scan_plain(bytes, at, true); // the rest needs only the line feed
    if (feeds != 0)
        return TallyScan{at + static_cast<size_t>(__builtin_ctz(feeds)), true, false};
    return std::nullopt;
}

#ifdef __SSE2__
// 16 places at a time: line feeds, and quotation marks followed by a "u" or a "c" (in JSON rare
// outside keys); the few such places before the line feed are compared whole.
TallyScan scan_blocks(std::string_view bytes, size_t from) {
    const char* data = bytes.data();
    const __m128i feed = _mm_set1_epi8('\n'), quote = _mm_set1_epi8('"');
    const __m128i u = _mm_set1_epi8('u'), c = _mm_set1_epi8('c');
    size_t at = from;
    for (; at + 17 <= bytes.size(); at += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
        __m128i letter = _mm_or_si128(_mm_cmpeq_epi8(second, u), _mm_cmpeq_epi8(second, c));
        auto feeds = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed)));
        auto places =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(block, quote), letter)));
        if (auto scan = block_result(bytes, at, feeds, places))
            return *scan;
    }
    return scan_plain(bytes, at, false);
}
#else
TallyScan scan_blocks(std::string_view bytes, size_t from) { return scan_plain(bytes, from, false); }
#endif

} // namespace

TallyScan tally_scan(std::string_view bytes, size_t from) { return scan_blocks(bytes, from); }
