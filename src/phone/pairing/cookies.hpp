#pragma once

#include <optional>
#include <string>
#include <string_view>

struct HttpHead;

// The session cookie `tbp`: "{id}.{token}", HttpOnly, SameSite=Strict, Path=/, "; Secure" only when
// the request came through Tailscale Serve (x-forwarded-proto exactly "https").
std::string session_cookie_header(const HttpHead& head, std::string_view value, long long max_age_seconds);
// The value of the first cookie in one Cookie header that begins with `prefix` ("tbp=").
std::optional<std::string> cookie_value(std::string_view header, std::string_view prefix);
// SHA-256 of the token in lower-case hex.
std::string token_hash_hex(std::string_view token);

constexpr long long absent_phone_limit_ms = 2592000000LL; // 30 days
constexpr long long seen_refresh_ms = 60000;
