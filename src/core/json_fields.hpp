#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a decoder names a JSON value of the wrong type: "string \"x\"", "integer `-1`", "map", …
std::string json_kind_description(const Json& value);

// Reads the members of one JSON object strictly, for records stored in files or passed inside a
// command's argument: a required member must be there, a present one must hold its type and
// width, and null counts as absent only for the optional readers. Errors name the member.
class JsonFields {
public:
    // `path` prefixes the member names in errors ("permissions." gives "permissions.read").
    static Result<JsonFields> of(const Json& value, std::string path = {});

    Result<std::string> text(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<uint32_t> u32(std::string_view key) const;
    Result<uint64_t> u64(std::string_view key) const;
    Result<const Json*> value(std::string_view key) const;

    // Missing or null: none.
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::optional<double>> optional_number(std::string_view key) const;
    Result<std::optional<int32_t>> optional_i32(std::string_view key) const;
    Result<std::optional<uint64_t>> optional_u64(std::string_view key) const;

    // Missing: the default; null is a wrong type.
    Result<bool> boolean_or(std::string_view key, bool fallback) const;
    Result<std::vector<std::string>> texts_or_empty(std::string_view key) const;

    // For callers that read a nested value themselves: the member or null, and its name as errors
    // give it.
    const Json* find(std::string_view key) const;
    std::string name(std::string_view key) const { return path_ + std::string(key); }
    std::string wrong(std::string_view key, const Json& value, std::string_view expected) const;

private:
    JsonFields(const Json& object, std::string path) : object_(&object), path_(std::move(path)) {}
    const Json* object_;
    std::string path_;
};
