#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Compact JSON written straight into text, for documents too large to build as a tree first. The
// caller writes the brackets and says which key comes first. Texts are escaped as JSON needs, with
// invalid UTF-8 as U+FFFD; numbers are the shortest text that reads back as the same value, a whole
// f64 keeping a fraction part (5.0) and a value that is not finite written as 0.0.
class JsonWriter {
public:
    std::string out;

    void text(std::string_view value);
    // `,` unless first, then the key and `:`.
    void key(std::string_view name, bool first = false);
    void number(uint64_t value);
    void real(double value);
    void boolean(bool value) { out += value ? "true" : "false"; }
};
