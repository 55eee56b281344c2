// The "aes128gcm" content coding of a Web Push message: keys agreed with the phone's browser and
// a single record.
#include "phone/push/web_push.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace {

// Announced to the receiver in the message header as the upper limit of a record, tag included.
constexpr uint32_t record_size = 4096;
constexpr size_t tag_size = 16;

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// A failure shows as an empty string, since an HMAC-SHA256 result is otherwise 32 bytes.
std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes_of(data), data.size(), out,
              &length))
        return {};
    return std::string(reinterpret_cast<char*>(out), length);
}

// HKDF-Expand for at most one block (32 bytes), which is all a message needs.
std::string hkdf_expand(std::string_view prk, std::string_view info, size_t length) {
    // The byte 0x01 is the block counter of HKDF. As no second block is made, a length above 32
    // would still give 32 bytes.
    std::string block = hmac_sha256(prk, std::string(info) + '\x01');
    return block.substr(0, length);
}

Result<std::string> aes128gcm_seal(std::string_view key, std::string_view nonce, std::string_view plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    std::string out(plain.size() + tag_size, '\0');
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    int length = 0;
    int tail = 0;
    // The cipher is set first without key or nonce, because the nonce length has to be known
    // before the nonce itself is handed over. The tag can be read only after EVP_EncryptFinal_ex.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) !=
            1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
        EVP_EncryptUpdate(context.get(), target, &length, bytes_of(plain), static_cast<int>(plain.size())) !=
            1 ||
        EVP_EncryptFinal_ex(context.get(), target + length, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tag_size, target + length + tail) != 1)
        return fail("the message could not be encrypted");
    // GCM adds no padding, so 11 bytes of plain text become 11 of cipher text and 16 of tag, 27 in
    // all.
    out.resize(static_cast<size_t>(length + tail) + tag_size);
    return out;
}

// Most significant byte first: 4096 becomes 00 00 10 00.
std::string big_endian32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF),
            static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

} // namespace

Result<std::string> push_encrypt(std::string_view payload, std::string_view phone_key,
                                 std::string_view phone_secret, const P256Key& ephemeral,
                                 std::string_view salt) {
    // A compressed key counts in its full form: that is the key the browser derives with.
    std::optional<std::string> phone_point = p256_read_point(phone_key);
    if (!phone_point)
        return fail("the phone's key is not a key");
    std::string own_point = TRY(p256_public_point(ephemeral));
    std::string shared = TRY(p256_ecdh(ephemeral, *phone_point));

    using namespace std::string_literals;
    // The s suffix keeps the zero byte inside the string; as a plain literal the text would end
    // before it. The phone's point comes before the sender's, and the browser must build the same
    // order to reach the same keys.
    std::string key_info = "WebPush: info\0"s + *phone_point + own_point;
    // Two rounds of HKDF: the first ties the shared secret to the phone's own secret and both
    // public points, the second adds the salt of this message.
    std::string ikm = hkdf_expand(hmac_sha256(phone_secret, shared), key_info, 32);
    std::string prk = hmac_sha256(salt, ikm);
    // 16 bytes are an AES-128 key, and the 12 below are the usual GCM nonce. The different labels
    // keep the two independent though both come from `prk`.
    std::string content_key = hkdf_expand(prk, "Content-Encoding: aes128gcm\0"s, 16);
    std::string nonce = hkdf_expand(prk, "Content-Encoding: nonce\0"s, 12);
    if (ikm.empty() || prk.empty())
        return fail("the message keys could not be made");

    // The one record ends with the delimiter 0x02 and carries no padding.
    std::string sealed = TRY(aes128gcm_seal(content_key, nonce, std::string(payload) + '\x02'));
    // The header carries what the browser needs to derive the keys: salt, record size, key length
    // (65) and the sender's point. With a 16-byte salt that is 86 bytes before the sealed record.
    return std::string(salt) + big_endian32(record_size) + static_cast<char>(own_point.size()) + own_point +
           sealed;
}
