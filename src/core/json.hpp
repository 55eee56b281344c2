#pragma once

#include <nlohmann/json.hpp>

#include "core/result.hpp"

#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Parses text; the error is the parser's own description.
Result<Json> json_parse(std::string_view text);

// Like json_parse, but refuses an object with a repeated key (nlohmann keeps the last one silently).
Result<Json> json_parse_strict(std::string_view text);

// Compact text; invalid UTF-8 in strings is replaced rather than thrown on.
std::string json_dump(const Json& value);

// Two-space pretty text, "/" unescaped, no final newline.
std::string json_pretty(const Json& value);
