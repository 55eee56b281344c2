#pragma once

#include <cstddef>
#include <span>
#include <string>

// Bytes from the system's random source (OpenSSL RAND_bytes).
std::string random_bytes(size_t count);

// Fills the buffer from the same source. Without random numbers nothing safe can be made: the
// operation in progress is abandoned with std::runtime_error("the system's random numbers").
void os_random_bytes(std::span<unsigned char> buffer);

// A random version-4 UUID, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case.
std::string uuid_v4();

// A random version-4 UUID written as 32 lower-case hex digits without dashes.
std::string uuid_v4_simple();

// `byte_count` random bytes as lower-case hex.
std::string hex_token(size_t byte_count);

std::string to_hex(const std::string& bytes);

// Compares two secrets without leaking where they differ.
bool constant_time_equal(const std::string& a, const std::string& b);
