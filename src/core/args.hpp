#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads a command's parameters from its camelCase arguments, with the fixed failure texts:
// "invalid args `key` for command `name`: detail".
class Args {
public:
    Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

    Result<std::string> text(std::string_view key) const;
    // A text that reaches the system as a C string (a path, an id, a program argument): a NUL
    // character would cut it short there, so it is refused.
    Result<std::string> c_text(std::string_view key) const;
    Result<std::vector<std::string>> c_texts(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<uint16_t> u16(std::string_view key) const;
    Result<uint32_t> u32(std::string_view key) const;
    Result<std::vector<std::string>> texts(std::string_view key) const;
    Result<std::vector<uint32_t>> u32s(std::string_view key) const;
    // Any JSON number.
    Result<double> number(std::string_view key) const;
    Result<Json> value(std::string_view key) const;

    // Absent when the key is missing or null.
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::optional<std::string>> optional_c_text(std::string_view key) const;
    Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    Result<std::optional<uint16_t>> optional_u16(std::string_view key) const;
    Result<std::optional<uint32_t>> optional_u32(std::string_view key) const;
    Result<std::optional<uint64_t>> optional_u64(std::string_view key) const;
    Result<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) const;
    Result<std::optional<std::vector<std::string>>> optional_c_texts(std::string_view key) const;
    Result<std::optional<Json>> optional_value(std::string_view key) const;

    // The failure text for `key` with a detail of the caller's (records decoded field by field).
    std::string invalid(std::string_view key, std::string_view detail) const;

    std::string_view command() const { return command_; }

private:
    Result<const Json*> required(std::string_view key) const;
    const Json* present(std::string_view key) const;

    std::string_view command_;
    const Json& args_;
};
