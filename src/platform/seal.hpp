#pragma once

#include "core/result.hpp"

#include <string>
#include <string_view>

// Secrets kept on disk are sealed under a key of the current user, so only this user can read
// them back. Nothing here logs.

// The sealed text (standard Base64 with padding), or "encrypt: " and the reason.
Result<std::string> seal_secret(std::string_view text);

// Reverses seal_secret; fails with "bad secret: …", "decrypt: …" or "secret is not valid text".
Result<std::string> unseal_secret(std::string_view sealed);
