#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <string>
#include <string_view>

// A browser's side of Web Push, written from RFC 8291 and RFC 8292 apart from the sender's code:
// it opens messages and checks VAPID tokens as a browser and a push service would.

struct BrowserKey {
    std::string scalar; // 32 bytes
    std::string point;  // uncompressed, 65 bytes
};

// A fresh P-256 key pair, made by OpenSSL's own key generation.
BrowserKey browser_key();

// The 33-byte compressed form of an uncompressed point.
std::string compressed_point(std::string_view point);

// The payload of an aes128gcm body, opened with the browser's key pair and authentication secret;
// the error says which step refused it.
Result<std::string> open_push_message(std::string_view body, const BrowserKey& browser,
                                      std::string_view auth);

// The claims of an ES256 JWT whose signature verifies with the uncompressed public point.
Result<Json> verify_vapid_token(std::string_view token, std::string_view point);
