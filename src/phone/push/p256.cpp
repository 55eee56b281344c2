// OpenSSL 3's EVP interface for the key operations; EC_POINT only to compute and read points.
#include "phone/push/p256.hpp"

#include "core/ids.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>
#include <span>
#include <stdexcept>

namespace {

constexpr size_t scalar_size = 32;
constexpr size_t point_size = 65;

// The free function is a template argument, so the deleter holds no state and each owner below
// stays the size of a pointer. Bignum takes BN_clear_free, which wipes the number before releasing
// it, because these hold private scalars.
template <auto Free>
struct Freer {
    template <typename T>
    void operator()(T* held) const {
        Free(held);
    }
};
using Group = std::unique_ptr<EC_GROUP, Freer<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Freer<EC_POINT_free>>;
using Bignum = std::unique_ptr<BIGNUM, Freer<BN_clear_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG_free>>;

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}
// Chosen for a non-const string, to let OpenSSL write straight into its buffer; the string must
// already have its full size.
unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

Group curve() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

// Reports the oldest queued error and empties the rest of the queue, so that leftovers are not
// blamed on a later call. With nothing queued the text is just "the key failed" or the like.
std::string openssl_error(std::string_view what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return std::string(what) + " failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Returns an empty string on failure, which the callers test for. The point at infinity ends there
// too, since its encoding is a single byte and not 65.
std::string encode_point(const EC_GROUP* group, const EC_POINT* point) {
    std::string out(point_size, '\0');
    size_t written =
        EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, bytes_of(out), out.size(), nullptr);
    out.resize(written == point_size ? point_size : 0);
    return out;
}

// An EVP key of the curve: the public point alone, or with the scalar a whole key pair.
PKey evp_key(std::string_view point, const P256Key* key) {
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    // The builder keeps references to the scalar and the point until OSSL_PARAM_BLD_to_param runs,
    // so both must stay alive up to that call.
    Bignum scalar(key ? BN_bin2bn(bytes_of(key->scalar), static_cast<int>(key->scalar.size()), nullptr)
                      : nullptr);
    if (!builder || (key && !scalar) ||
        OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) !=
            1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                         point.size()) != 1 ||
        (key && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1))
        return nullptr;
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    // The selection has to match what was pushed: a key pair when the scalar is there, otherwise
    // the public key alone, as for a peer.
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, key ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) !=
            1)
        return nullptr;
    return PKey(made);
}

// P256Key stores just the scalar, so the public point is computed again here before both go into
// the EVP key.
Result<PKey> evp_key_pair(const P256Key& key) {
    std::string point = TRY(p256_public_point(key));
    PKey pair = evp_key(point, &key);
    if (!pair)
        return fail(openssl_error("the key"));
    return pair;
}

} // namespace

std::optional<P256Key> p256_key_from_scalar(std::string_view bytes) {
    if (bytes.size() < 24 || bytes.size() > scalar_size)
        return std::nullopt;
    Group group = curve();
    Bignum scalar(BN_bin2bn(bytes_of(bytes), static_cast<int>(bytes.size()), nullptr));
    // Zero is refused because it would give the point at infinity, and the order n or more because
    // such a scalar only repeats a smaller one.
    if (!group || !scalar || BN_is_zero(scalar.get()) ||
        BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return std::nullopt;
    P256Key key;
    // Zeros go in front, which leaves a big-endian value unchanged: 31 bytes get one zero byte, 24
    // get eight. The other functions can then rely on 32 bytes.
    key.scalar.assign(scalar_size - bytes.size(), '\0');
    key.scalar.append(bytes);
    return key;
}

P256Key p256_new_key() {
    // A draw lands outside the range about once in 2^32: many in a row mean the source is broken.
    for (int draw = 0; draw < 64; ++draw) {
        std::string bytes(scalar_size, '\0');
        os_random_bytes(std::span(bytes_of(bytes), bytes.size()));
        if (auto key = p256_key_from_scalar(bytes))
            return *key;
    }
    // Thrown because the return type has no room for a failure; load_push_key does not catch it
    // either.
    throw std::runtime_error("the system's random numbers");
}

Result<std::string> p256_public_point(const P256Key& key) {
    Group group = curve();
    Point point(group ? EC_POINT_new(group.get()) : nullptr);
    Bignum scalar(BN_bin2bn(bytes_of(key.scalar), static_cast<int>(key.scalar.size()), nullptr));
    // The scalar is passed as the factor of the curve's generator and the other point and factor
    // are null, so the result is d times G, the public point.
    if (!point || !scalar ||
        EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr) != 1)
        return fail(openssl_error("the public key"));
    std::string encoded = encode_point(group.get(), point.get());
    if (encoded.empty())
        return fail(openssl_error("the public key"));
    return encoded;
}

std::optional<std::string> p256_read_point(std::string_view encoded) {
    // Length and first byte must agree, so a 65-byte text that starts with anything but 0x04 is
    // refused before OpenSSL sees it.
    bool uncompressed = encoded.size() == point_size && encoded[0] == 0x04;
    bool compressed = encoded.size() == 33 && (encoded[0] == 0x02 || encoded[0] == 0x03);
    if (!uncompressed && !compressed)
        return std::nullopt;
    Group group = curve();
    Point point(group ? EC_POINT_new(group.get()) : nullptr);
    // For a compressed point oct2point works out Y from X and the parity in the first byte, and
    // fails when the curve has no such X.
    if (!point ||
        EC_POINT_oct2point(group.get(), point.get(), bytes_of(encoded), encoded.size(), nullptr) != 1 ||
        EC_POINT_is_at_infinity(group.get(), point.get()) == 1 ||
        EC_POINT_is_on_curve(group.get(), point.get(), nullptr) != 1) {
        // A bad point is an ordinary answer here, so its errors are discarded; left in the queue,
        // they would turn up in the next openssl_error as the cause of something else.
        ERR_clear_error();
        return std::nullopt;
    }
    // Both input forms leave as the same 65 bytes, which push_encrypt needs because it mixes them
    // into the key derivation.
    std::string full = encode_point(group.get(), point.get());
    if (full.empty())
        return std::nullopt;
    return full;
}

Result<std::string> p256_ecdh(const P256Key& key, std::string_view point) {
    PKey own = TRY(evp_key_pair(key));
    PKey peer = evp_key(point, nullptr);
    if (!peer)
        return fail(openssl_error("the peer's key"));
    PKeyContext context(EVP_PKEY_CTX_new(own.get(), nullptr));
    // Derivation takes two calls: with a null buffer OpenSSL only reports the size, then it fills
    // a buffer of that size.
    size_t length = 0;
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(context.get(), nullptr, &length) != 1)
        return fail(openssl_error("the shared secret"));
    std::string secret(length, '\0');
    if (EVP_PKEY_derive(context.get(), bytes_of(secret), &length) != 1)
        return fail(openssl_error("the shared secret"));
    // The second call sets the length really written, so the string is trimmed to it.
    secret.resize(length);
    return secret;
}

Result<std::string> p256_sign_es256(const P256Key& key, std::string_view message) {
    PKey own = TRY(evp_key_pair(key));
    DigestContext digest(EVP_MD_CTX_new());
    // The first EVP_DigestSign call reports the largest possible size. DER signatures vary in
    // length, so the second call replaces it with the real one, and only that many bytes are
    // parsed below.
    size_t length = 0;
    if (!digest || EVP_DigestSignInit(digest.get(), nullptr, EVP_sha256(), nullptr, own.get()) != 1 ||
        EVP_DigestSign(digest.get(), nullptr, &length, bytes_of(message), message.size()) != 1)
        return fail(openssl_error("the signature"));
    std::string der(length, '\0');
    if (EVP_DigestSign(digest.get(), bytes_of(der), &length, bytes_of(message), message.size()) != 1)
        return fail(openssl_error("the signature"));
    // OpenSSL gives the DER form; JWS wants r and s side by side.
    const unsigned char* cursor = bytes_of(std::string_view(der).substr(0, length));
    // d2i_ECDSA_SIG moves the pointer it is given, hence the separate cursor.
    Signature signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    if (!signature)
        return fail(openssl_error("the signature"));
    // r and s still belong to `signature`: they must not be freed and are valid only while it
    // lives.
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(signature.get(), &r, &s);
    std::string out(2 * scalar_size, '\0');
    constexpr int half = static_cast<int>(scalar_size);
    // Pads each number on the left to 32 bytes, so s starts at byte 32 even when r is short: a
    // 31-byte r gets one leading zero. A number that does not fit returns -1.
    if (BN_bn2binpad(r, bytes_of(out), half) != half || BN_bn2binpad(s, bytes_of(out) + half, half) != half)
        return fail("the signature: r or s is too long");
    return out;
}
