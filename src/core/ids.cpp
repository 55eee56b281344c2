/*
 * Draws random bytes from OpenSSL, shapes them into hex tokens and version-4 UUIDs, and compares
 * secrets. The string makers build on random_bytes(), which ends the process when no random
 * numbers can be had, while os_random_bytes() throws and leaves the decision to its caller.
 */
#include "core/ids.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>

std::string random_bytes(size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        std::abort(); // no secure randomness: nothing safe can be made
    return bytes;
}

void os_random_bytes(std::span<unsigned char> buffer) {
    if (!buffer.empty() && RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
        throw std::runtime_error("the system's random numbers");
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Taken as unsigned so that a byte such as 0xe9 shifts to 14 and not to a negative index.
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::string uuid_v4_simple() {
    std::string bytes = random_bytes(16);
    // The high half of byte 6 holds the version: 0xff becomes 0x4f.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 hold the variant, binary 10: 0xff becomes 0xbf, so this digit is
    // 8, 9, a or b.
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    return to_hex(bytes);
}

std::string uuid_v4() {
    std::string hex = uuid_v4_simple();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

std::string hex_token(size_t byte_count) { return to_hex(random_bytes(byte_count)); }

bool constant_time_equal(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp reads the same number of bytes from both, so unequal lengths must be ruled out
    // first.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
