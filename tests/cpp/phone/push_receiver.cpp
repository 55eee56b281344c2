/*
 * Plays the receiving side of Web Push with OpenSSL alone, so that errors in the sender cannot
 * cancel out. A message is opened in steps: the header yields the salt and the sender's point,
 * ECDH with the browser's private key gives a shared secret, HKDF turns it into key and nonce, and
 * AES-GCM checks and decrypts the record. The token check rebuilds a public key from its point in
 * the same way and verifies the signature over the encoded text. Failures come back as a Result
 * that names the step.
 */
#include "push_receiver.hpp"

#include "core/text.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>

#include <memory>

namespace {

const unsigned char* u8(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
// For writing into a string's own storage: the string must already have its full size, since
// OpenSSL writes bytes and does not resize it.
unsigned char* u8(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// Frees the key on every way out, including the early error returns in the functions below;
// unique_ptr does not call it for null.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Imports a P-256 key from raw bytes: a full pair when a scalar is given, or the public half alone
// when the pointer is null. Returns null if OpenSSL refuses the data, for instance a point that is
// not on the curve, so callers must test the result.
Key key_from(std::string_view point, const std::string* scalar) {
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    BIGNUM* d = scalar ? BN_bin2bn(u8(*scalar), static_cast<int>(scalar->size()), nullptr) : nullptr;
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0);
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    if (d)
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, d);
    // Until this call the builder only refers to the point's bytes and to d; here they are copied
    // into the array. That is why d is freed further down and not straight after it was pushed.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(context) != 1 ||
        EVP_PKEY_fromdata(context, &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    BN_free(d);
    OSSL_PARAM_BLD_free(builder);
    return Key(key);
}

// HKDF-SHA256, extract and expand in one call, through OpenSSL's KDF.
std::string hkdf(std::string_view salt, std::string_view ikm, std::string_view info, size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    char digest[] = "SHA256";
    // The array holds pointers to the arguments, not copies, so they must stay alive until the
    // derivation is done. No mode is given, and OpenSSL's default is to extract and then expand.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.data()), ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end()};
    std::string out(length, '\0');
    if (EVP_KDF_derive(context, u8(out), length, params) != 1)
        out.clear();
    EVP_KDF_CTX_free(context);
    EVP_KDF_free(kdf);
    return out;
}

} // namespace

BrowserKey browser_key() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    BrowserKey out;
    // One marker byte and two coordinates of 32 bytes. OpenSSL fills this buffer, so it has to be
    // sized first.
    out.point.assign(65, '\0');
    size_t length = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, u8(out.point), out.point.size(), &length);
    BIGNUM* d = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d);
    out.scalar.assign(32, '\0');
    // Pads on the left to 32 bytes. About one scalar in 256 starts with a zero byte, and the
    // unpadded conversion would return it shorter.
    BN_bn2binpad(d, u8(out.scalar), 32);
    BN_free(d);
    EVP_PKEY_free(key);
    return out;
}

std::string compressed_point(std::string_view point) {
    // Y's last byte, at index 64, gives the parity: 0x03 for odd, 0x02 for even. A last byte of
    // 0x51 is odd and gives 0x03. X follows unchanged from bytes 1 to 32, so the input must be a
    // full uncompressed point.
    std::string out(1, static_cast<char>((static_cast<unsigned char>(point[64]) & 1) ? 0x03 : 0x02));
    out += point.substr(1, 32);
    return out;
}

Result<std::string> open_push_message(std::string_view body, const BrowserKey& browser,
                                      std::string_view auth) {
    // RFC 8188 header: salt (16), rs (4), idlen (1), keyid (idlen).
    if (body.size() < 21)
        return fail("no header");
    std::string_view salt = body.substr(0, 16);
    // The cast keeps lengths above 127 positive where char is signed; otherwise they would turn
    // into huge sizes.
    size_t idlen = static_cast<unsigned char>(body[20]);
    // 17 is the smallest record: one delimiter byte and the 16-byte tag. It also keeps the
    // subtraction of 16 below from wrapping. With a 65-byte key id, a body needs at least 103
    // bytes.
    if (body.size() < 21 + idlen + 17)
        return fail("too short");
    std::string_view sender_point = body.substr(21, idlen);
    std::string_view sealed = body.substr(21 + idlen);

    Key own = key_from(browser.point, &browser.scalar);
    // In Web Push the key id field carries the sender's one-time public point, which is all that
    // is needed from the sender for ECDH.
    Key peer = key_from(sender_point, nullptr);
    if (!own || !peer)
        return fail("keys");
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(own.get(), nullptr);
    std::string shared(32, '\0');
    size_t shared_length = shared.size();
    bool derived = EVP_PKEY_derive_init(derive) == 1 && EVP_PKEY_derive_set_peer(derive, peer.get()) == 1 &&
                   EVP_PKEY_derive(derive, u8(shared), &shared_length) == 1;
    EVP_PKEY_CTX_free(derive);
    if (!derived)
        return fail("ecdh");

    using namespace std::string_literals;
    // Two rounds: the first binds the ECDH secret to the authentication secret and to both points,
    // the browser's first; the second mixes in the message's salt. The s suffix matters, because
    // it keeps the zero byte at the end of each label: "WebPush: info" has 13 characters and
    // enters as 14 bytes.
    std::string ikm = hkdf(auth, shared, "WebPush: info\0"s + browser.point + std::string(sender_point), 32);
    std::string cek = hkdf(salt, ikm, "Content-Encoding: aes128gcm\0"s, 16);
    std::string nonce = hkdf(salt, ikm, "Content-Encoding: nonce\0"s, 12);

    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    std::string plain(sealed.size(), '\0');
    int length = 0, tail = 0;
    std::string tag(sealed.substr(sealed.size() - 16));
    // The tag must be set before the final call, which compares it. Until that call succeeds, the
    // bytes in plain are not authenticated and must not be used.
    bool opened = EVP_DecryptInit_ex(cipher, EVP_aes_128_gcm(), nullptr, u8(cek), u8(nonce)) == 1 &&
                  EVP_DecryptUpdate(cipher, u8(plain), &length, u8(sealed),
                                    static_cast<int>(sealed.size() - 16)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(cipher, u8(plain) + length, &tail) == 1;
    EVP_CIPHER_CTX_free(cipher);
    if (!opened)
        return fail("the tag does not match");
    plain.resize(static_cast<size_t>(length + tail));
    // The last record ends with 0x02 after any padding zeros.
    size_t end = plain.find_last_not_of('\0');
    // For "hi", 0x02 and two zeros, end is 2 and "hi" is returned. A record of zeros alone has no
    // delimiter and is refused.
    if (end == std::string::npos || plain[end] != '\x02')
        return fail("no last-record delimiter");
    return plain.substr(0, end);
}

Result<Json> verify_vapid_token(std::string_view token, std::string_view point) {
    size_t first = token.find('.');
    size_t second = token.find('.', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        return fail("not three parts");
    auto header = base64url_decode(token.substr(0, first));
    auto claims = base64url_decode(token.substr(first + 1, second - first - 1));
    auto signature = base64url_decode(token.substr(second + 1));
    // ES256 signatures in a JWT are r and s side by side, 32 bytes each, hence exactly 64.
    if (!header || !claims || !signature || signature->size() != 64)
        return fail("bad encoding");
    // Compared as text, so a different member order or an extra space is refused even where the
    // JSON means the same.
    if (*header != R"({"typ":"JWT","alg":"ES256"})")
        return fail("header " + *header);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // set0 takes ownership of both numbers; they are freed along with sig and must not be freed
    // separately.
    ECDSA_SIG_set0(sig, BN_bin2bn(u8(*signature), 32, nullptr), BN_bin2bn(u8(*signature) + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // OpenSSL verifies the DER form, so the raw pair is re-encoded. With der null, the call
    // allocates the buffer, which is why it is released with OPENSSL_free.
    int der_length = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    Key key = key_from(point, nullptr);
    EVP_MD_CTX* verify = EVP_MD_CTX_new();
    // The signature covers the first two parts as they were sent, still encoded and with the dot
    // between them, not the decoded JSON.
    std::string_view input = token.substr(0, second);
    bool good = key && EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                EVP_DigestVerify(verify, der, static_cast<size_t>(der_length), u8(input), input.size()) == 1;
    EVP_MD_CTX_free(verify);
    OPENSSL_free(der);
    if (!good)
        return fail("the signature does not verify");
    return json_parse(*claims);
}
