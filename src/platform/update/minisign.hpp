#pragma once

#include "core/result.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// minisign's public keys and signatures, checked with Ed25519 (and BLAKE2b-512 for prehashed files).
struct MinisignKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = true; // "ED": signs BLAKE2b-512 of the file; "Ed" (legacy): the file itself
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{}; // over the signature and the trusted comment
};

// The key as the setting stores it: the Base64 form of the whole public-key file.
Result<MinisignKey> read_minisign_key(std::string_view base64_key_file);

// The text of a .minisig file.
Result<MinisignSignature> read_minisign_signature(std::string_view text);

// The key id as minisign prints it (16 hexadecimal digits).
std::string minisign_key_id_text(const std::array<uint8_t, 8>& key_id);

// Checks the signature of the file: the key ids, the file's signature and the global signature.
// Files larger than `limit` bytes are refused.
Result<void> minisign_verify(const MinisignKey& key, const MinisignSignature& signature,
                             const std::filesystem::path& file, uint64_t limit);
