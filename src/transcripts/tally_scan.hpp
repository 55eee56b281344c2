#pragma once

#include <cstddef>
#include <string_view>

// The usage tally's one pass over transcript bytes: where the line ends, and whether it holds
// "usage" or "cost-state" with their quotation marks, the only lines worth parsing.
struct TallyScan {
    size_t end = 0;        // the line feed's position in the bytes, or their size when there is none
    bool complete = false; // a line feed was found
    bool holds = false;    // one of the two texts lies wholly in [from, end)
};

// Looks at `bytes` (a line's start to the buffer's end) from `from` on.
TallyScan tally_scan(std::string_view bytes, size_t from);

// A scan that found no line feed goes on later from its end less this: a text cut by the end of
// the bytes is looked for again whole.
inline constexpr size_t tally_text_reach = 11;
