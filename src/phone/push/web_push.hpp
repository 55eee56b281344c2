#pragma once

#include "core/result.hpp"
#include "phone/pairing/store.hpp"
#include "phone/push/push_key.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// The VAPID subject of every message: the maker's web site (build setting TB_PUSH_SUBJECT).
extern const std::string_view push_subject;

// The Authorization value "vapid t={JWT}, k={public key text}": an ES256 token for the push
// service's origin, valid for 12 hours from `now` (seconds since the Unix epoch).
Result<std::string> vapid_authorization(const PushKey& key, std::string_view origin, int64_t now);

// The aes128gcm body (one record of 4096) of a message for the phone's public key and secret, as
// decoded bytes, made with the given ephemeral key and 16-byte salt: the payload plus 103 bytes.
// Fails with "the phone's key is not a key" when the key is not a point of P-256.
Result<std::string> push_encrypt(std::string_view payload, std::string_view phone_key,
                                 std::string_view phone_secret, const P256Key& ephemeral,
                                 std::string_view salt);

// Signs, encrypts and posts one message through curl, blocking until curl ends. The HTTP status of
// the push service's answer (0 when none came within curl's 20 seconds), or an error text.
Result<uint16_t> send_web_push(const PushKey& key, const PushSub& sub, std::string_view payload, int64_t now);
