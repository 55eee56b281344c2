/*
 * Reads minisign public keys and signature files and checks a package against them with OpenSSL.
 * Both readers split their text into lines, decode Base64 to an exact length and cut the bytes
 * into fixed fields. minisign_verify then compares the key ids, verifies the file's signature and
 * finally the global one. Reading a signature only parses it, so its trusted comment proves
 * nothing until minisign_verify has succeeded.
 */
#include "platform/update/minisign.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Carriage returns at line ends and blank lines at the end are dropped, so they do not disturb the
// exact line counts the readers require. A blank line in the middle still counts.
std::vector<std::string> file_lines(std::string_view text) {
    std::vector<std::string> lines = split(text, '\n');
    for (auto& line : lines)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Base64 of exactly `size` bytes; none otherwise.
std::optional<std::string> decode_exactly(std::string_view text, size_t size) {
    std::string bytes = base64_decode(text);
    // Encoding the bytes again refuses a text that has the right decoded length but is not spelled
    // as base64_encode spells it.
    if (bytes.size() != size || base64_encode(bytes) != text)
        return std::nullopt;
    return bytes;
}

template <size_t N>
void copy_bytes(std::array<uint8_t, N>& out, std::string_view bytes) {
    // memcpy does not look at the length of `bytes`, so the caller must pass at least N. The
    // readers meet this by cutting from buffers whose size decode_exactly has fixed.
    std::memcpy(out.data(), bytes.data(), N);
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool ed25519_verify(const MinisignKey& key, const std::array<uint8_t, 64>& signature,
                    std::string_view message) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.public_key.data(), key.public_key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing. OpenSSL offers it only as a
    // one-shot call, which is why the whole message must be in memory.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // A wrong signature gives 0 and other errors may give a negative value, so the result is
    // compared with 1 rather than used as a truth value.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Result<std::string> blake2b_512(const std::filesystem::path& file) {
    auto opened = OutsideFile::open(file);
    if (!opened)
        return fail("could not read " + file.string() + ": " + opened.error());
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
        return fail("BLAKE2b-512 is not available");
    constexpr uint64_t chunk = 1 << 20;
    for (uint64_t at = 0; at < opened->size(); at += chunk) {
        std::string bytes = opened->read_range(at, chunk);
        // A short read is an error, not the end of the file. For 2.5 MiB the expected lengths are
        // 1 MiB, 1 MiB and 512 KiB.
        if (bytes.size() != std::min(chunk, opened->size() - at))
            return fail("could not read " + file.string());
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    }
    // The buffer has room for OpenSSL's largest digest and is then cut to the size reported, 64
    // bytes for BLAKE2b-512.
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &size) != 1)
        return fail("BLAKE2b-512 failed");
    digest.resize(size);
    return digest;
}

} // namespace

Result<MinisignKey> read_minisign_key(std::string_view base64_key_file) {
    std::string setting = trim(base64_key_file);
    if (setting.empty())
        return fail("no update key is configured");
    auto refused = [] { return fail("the update key is not a minisign public key"); };
    std::string file = base64_decode(setting);
    auto lines = file_lines(file);
    if (lines.size() != 2 || !starts_with(lines[0], untrusted_prefix))
        return refused();
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the public key.
    auto bytes = decode_exactly(lines[1], 42);
    if (!bytes || bytes->compare(0, 2, "Ed") != 0)
        return refused();
    MinisignKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.public_key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Result<MinisignSignature> read_minisign_signature(std::string_view text) {
    auto refused = [] { return fail("the update signature is not a minisign signature"); };
    auto lines = file_lines(text);
    if (lines.size() != 4 || !starts_with(lines[0], untrusted_prefix) ||
        !starts_with(lines[2], trusted_prefix))
        return refused();
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The global
    // signature stands alone, with no algorithm or id before it.
    auto bytes = decode_exactly(lines[1], 74);
    auto global = decode_exactly(lines[3], 64);
    if (!bytes || !global)
        return refused();
    MinisignSignature signature;
    std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
    if (algorithm != "ED" && algorithm != "Ed")
        return refused();
    signature.prehashed = algorithm == "ED";
    copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));
    // Kept exactly as written after the prefix, because the global signature covers these bytes;
    // trimming them would make a valid signature fail.
    signature.trusted_comment = lines[2].substr(trusted_prefix.size());
    copy_bytes(signature.global_signature, *global);
    return signature;
}

std::string minisign_key_id_text(const std::array<uint8_t, 8>& key_id) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The id is stored with its lowest byte first, so the bytes are printed from last to first: 01
    // 02 03 04 05 06 07 08 becomes 0807060504030201.
    for (size_t i = key_id.size(); i > 0; --i) {
        text += digits[key_id[i - 1] >> 4];
        text += digits[key_id[i - 1] & 0xF];
    }
    return text;
}

Result<void> minisign_verify(const MinisignKey& key, const MinisignSignature& signature,
                             const std::filesystem::path& file, uint64_t limit) {
    // Comparing the ids first gives a clearer error than a failed signature would. Acceptance
    // still rests on the two signature checks below.
    if (signature.key_id != key.key_id)
        return fail("the update is signed by another key (" + minisign_key_id_text(signature.key_id) +
                    ", not " + minisign_key_id_text(key.key_id) + ")");
    std::string message;
    if (signature.prehashed) {
        message = TRY(blake2b_512(file));
    } else {
        // The legacy form signs the file's own bytes, so the whole file has to be loaded, up to
        // `limit`.
        size_t size = 0;
        auto whole = TRY(read_file_limited(file, limit, size));
        if (!whole)
            return fail("the update package is larger than the limit");
        message = std::move(*whole);
    }
    if (!ed25519_verify(key, signature.signature, message))
        return fail("the update package does not match its signature");
    // The global signature's message is the 64 raw signature bytes followed directly by the
    // comment, with no separator. This ties the comment to this one signature, so it cannot be
    // carried over from another.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()),
                               signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (!ed25519_verify(key, signature.global_signature, signed_comment))
        return fail("the update signature's trusted comment is not signed by the update key");
    return {};
}
