#pragma once

#include <nlohmann/json.hpp>

#include "core/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Parses text; the error is the parser's own description.
Result<Json> json_parse(std::string_view text);

// Like json_parse, but refuses an object with a repeated key (nlohmann keeps the last one silently).
Result<Json> json_parse_strict(std::string_view text);

// What a parse of outside input (a request body, a page call) may build.
struct JsonLimits {
    size_t max_depth = 128;         // nested arrays and objects
    size_t max_keys = 65536;        // object keys in the whole document
    bool refuse_duplicates = false; // else the last value of a repeated key wins, in the first one's place
};

// Parses outside input in time linear in its size, refusing a document past the limits before it is
// built. The error is the parser's description, or says which limit was passed.
Result<Json> json_parse_bounded(std::string_view text, const JsonLimits& limits = {});

// Compact text; invalid UTF-8 in strings is replaced rather than thrown on.
std::string json_dump(const Json& value);

// Two-space pretty text, "/" unescaped, no final newline.
std::string json_pretty(const Json& value);
