/*
 * Turns texts and numbers into JSON tokens appended to `out`. Text is first escaped as it came,
 * and its UTF-8 is checked only when a byte beyond ASCII turned up, so plain ASCII needs one pass.
 */
#include "core/json_writer.hpp"

#include "core/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Appends the quoted, escaped text; whether it holds bytes beyond ASCII.
bool append_quoted(std::string& out, std::string_view value) {
    out += '"';
    size_t run = 0; // start of the bytes that need no escape
    bool beyond_ascii = false;
    for (size_t i = 0; i < value.size(); ++i) {
        auto byte = static_cast<unsigned char>(value[i]);
        beyond_ascii = beyond_ascii || byte >= 0x80;
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // Copies the run before the escaped byte in one piece: for `ab"c` it appends `ab`, then
        // `\"`, and the next run starts at index 3.
        out.append(value.substr(run, i - run));
        run = i + 1;
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        }
    }
    out.append(value.substr(run));
    out += '"';
    return beyond_ascii;
}

} // namespace

void JsonWriter::quoted(std::string_view value) {
    size_t start = out.size();
    if (!append_quoted(out, value))
        return;
    std::string valid = utf8_lossy(value);
    if (valid == value)
        return;
    // Cuts the first attempt off again, so that `out` keeps what stood before it and gains only
    // the repaired text.
    out.resize(start);
    append_quoted(out, valid);
}

void JsonWriter::digits(uint64_t value) {
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

void JsonWriter::digits(double value) {
    if (!std::isfinite(value))
        value = 0;
    char text[40];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string_view written(text, static_cast<size_t>(end - text));
    out += written;
    // 5.0 is written as "5" and gains ".0"; "0.5" and "1e+30" already read as reals.
    if (written.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}
