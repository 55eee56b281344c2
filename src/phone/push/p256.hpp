#pragma once

#include "core/result.hpp"

#include <optional>
#include <string>
#include <string_view>

// P-256 (secp256r1) as Web Push uses it: a private key as its scalar, points in the uncompressed
// form of SEC 1 (0x04, X, Y: 65 bytes).

// The scalar d of a private key, 0 < d < n, as 32 bytes big-endian.
struct P256Key {
    std::string scalar;
};

// A new key from os_random_bytes, drawn again until the scalar lies in range.
P256Key p256_new_key();

// The key a big-endian scalar of 24 to 32 bytes stands for; none outside 0 < d < n.
std::optional<P256Key> p256_key_from_scalar(std::string_view bytes);

// The public point of a key, uncompressed.
Result<std::string> p256_public_point(const P256Key& key);

// A peer's point given as 65 bytes from 0x04 or 33 bytes from 0x02 or 0x03, in its uncompressed
// form; none when it is not a point of the curve.
std::optional<std::string> p256_read_point(std::string_view encoded);

// The X coordinate (32 bytes) of the key times a point (uncompressed, as p256_read_point gives it).
Result<std::string> p256_ecdh(const P256Key& key, std::string_view point);

// ECDSA with SHA-256 over the message, as r then s (64 bytes, each big-endian).
Result<std::string> p256_sign_es256(const P256Key& key, std::string_view message);
