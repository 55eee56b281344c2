#include "sessions/hook_json.hpp"

#include "core/text.hpp"

namespace {

// A scan before parsing: the JSON writer recurses, so a value nested too deep must never be built.
bool nested_deeper_than(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

Result<Json> parse_hook_json(std::string_view text) {
    if (!is_valid_utf8(text))
        return fail("not UTF-8");
    if (nested_deeper_than(text, hook_json_max_depth))
        return fail("nested too deep");
    return json_parse(text);
}
