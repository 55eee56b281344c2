#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <string_view>

// The deepest nesting a hook body may have; deeper values are refused like any other bad JSON.
inline constexpr size_t hook_json_max_depth = 128;

// Parses one hook body: UTF-8 text holding one JSON value (keys in the order received), nested at most
// `hook_json_max_depth` levels and holding at most the bounded parser's keys, with nothing but blanks
// after it. The time it takes grows with the text's length alone.
Result<Json> parse_hook_json(std::string_view text);
