#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// Pairing a phone with the one-time code the computer shows (PhoneStoreHandle::pair).
constexpr std::string_view pairing_alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr size_t pairing_code_length = 10;
constexpr int64_t pairing_code_lifetime_ms = 120000;
constexpr int64_t pairing_lockout_ms = 600000;
constexpr size_t pairing_tries_that_block = 5;
constexpr size_t most_phones = 12;
constexpr int64_t cookie_lifetime_seconds = 34560000;

// A new code of 10 characters of the alphabet, every character equally likely.
std::string draw_pairing_code();
// The code as typed, made comparable: trimmed, ASCII upper-cased, spaces and hyphens removed.
std::string normalize_entered_code(std::string_view code);
// The name a phone gave, as stored: control characters dropped, trimmed, at most 40 characters,
// "Phone" when nothing is left.
std::string clean_phone_name(std::string_view name);
