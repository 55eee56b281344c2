#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Where the running application's hook server listens; written at every start to `endpoint.json`.
struct Endpoint {
    uint16_t port = 0;
    std::string token; // 32 lower-case hex digits, new at every start
    uint32_t pid = 0;
};

// TALLOWBROOK_ENDPOINT_FILE verbatim when it is set (valid UTF-8, even empty), else "endpoint.json" in
// the data folder.
std::filesystem::path endpoint_file();

// Pretty JSON with the keys "port", "token", "pid" in that order and no final newline.
std::string endpoint_text(const Endpoint& endpoint);

// Keys in any order, unknown keys ignored; a missing, repeated or ill-typed key fails.
Result<Endpoint> endpoint_parse(std::string_view text);
