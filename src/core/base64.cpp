// Base64 apart from the other text helpers: it needs libcrypto, which the hook client must not load.
#include "core/text.hpp"

#include <openssl/evp.h>

#include <cstdint>

// Turns bytes into Base64 text and back. The encoder and the first decoder size a buffer, let
// libcrypto fill it and cut it to the real length; that decoder answers a failure with an empty
// string. The strict decoder walks the symbols itself, so its error can tell what is wrong and
// where.
std::string base64_encode(std::string_view bytes) {
    // Five bytes need 4 * ((5 + 2) / 3) = 8 characters. The NUL that EVP_EncodeBlock adds lands on
    // the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string base64_decode(std::string_view text) {
    std::string out(3 * (text.size() / 4 + 1), '\0');
    int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0)
        return {};
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" gives 3, and taking off 2 leaves the
    // one real byte.
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i)
        ++padding;
    out.resize(static_cast<size_t>(written) - padding);
    return out;
}

namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string invalid_symbol(char c, size_t offset) {
    return "invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + " at offset " +
           std::to_string(offset);
}

} // namespace

Result<std::string> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0)
        return fail("invalid length " + std::to_string(text.size()) + " (not a multiple of 4)");
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    size_t symbols = text.size() - padding;
    std::string out;
    out.reserve(symbols * 3 / 4);
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < symbols; ++i) {
        int value = base64_value(text[i]);
        if (value < 0)
            return fail(text[i] == '=' ? std::string("invalid padding") : invalid_symbol(text[i], i));
        // Old bits fall off the top; just the lowest `held` are still owed. "TWE=" holds 6, then
        // 12 (emits 'M', keeps 4), then 10 (emits 'a', keeps 2).
        bits = bits << 6 | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>(bits >> held & 0xFF));
        }
    }
    if (held == 6) // one symbol alone cannot carry a byte
        return fail("invalid length " + std::to_string(text.size()));
    // Leftover bits must be zero, so that bytes have one spelling: "TQ==" passes, "TR==" leaves
    // 0001 and is refused.
    if ((bits & ((1u << held) - 1)) != 0)
        return fail("invalid last symbol " + std::to_string(static_cast<unsigned char>(text[symbols - 1])) +
                    " at offset " + std::to_string(symbols - 1) + " (bits left over)");
    return out;
}
