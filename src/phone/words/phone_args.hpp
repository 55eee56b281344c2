#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A phone's arguments are read leniently, by the commands' own reader (core/args) with its errors
// dropped: a member that is missing or of another type reads as the empty text, no list, none or
// false, and the word's own check on that value decides.

// The member's text when it is a JSON string, else "".
std::string phone_arg_text(const Json& args, std::string_view key);
// The text elements of an array member, in order, others skipped; none when it is not an array.
std::optional<std::vector<std::string>> phone_arg_text_list(const Json& args, std::string_view key);
// The member when it is a JSON boolean.
std::optional<bool> phone_arg_flag(const Json& args, std::string_view key);
// True only for the JSON value true.
bool phone_arg_true(const Json& args, std::string_view key);
// The member when it is a non-negative JSON integer (2.0 is not one).
std::optional<uint64_t> phone_arg_count(const Json& args, std::string_view key);

// A path relative to a repository: 1 to 1000 bytes, no ":", no control character, and no empty,
// "." or ".." segment between "/" and "\".
bool phone_relative_path_ok(std::string_view path);
// `file`, when phone_relative_path_ok accepts it.
Result<std::string> phone_arg_file(const Json& args);

// ASCII letters, digits and "-" only.
bool phone_session_ok(std::string_view session);
// ASCII letters, digits, "-", ".", "[" and "]" only; the empty text passes.
bool phone_model_ok(std::string_view model);
// Without C0, DEL and C1 control characters, cut to its first 80 characters.
std::string phone_clean_name(std::string_view name);

inline constexpr std::string_view phone_not_a_file = "That is not a file of this repository.";
