/*
 * Checks that a hook body is UTF-8, then parses it with a nesting limit.
 */
#include "sessions/hook_json.hpp"

#include "core/text.hpp"

Result<Json> parse_hook_json(std::string_view text) {
    if (!is_valid_utf8(text))
        return fail("not UTF-8");
    JsonLimits limits;
    limits.max_depth = hook_json_max_depth;
    return json_parse_bounded(text, limits);
}
