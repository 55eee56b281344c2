/*
 * Builds the session cookie and turns the one a request brings back into a stored phone. The
 * lookup splits the cookie into id and token and compares the token's hash with the stored one. It
 * then judges the time since the phone was last seen: too long removes the phone, a shorter gap
 * may renew the time. Search, change and save share one hold of the store lock, so the found entry
 * stays valid throughout.
 */
#include "phone/pairing/cookies.hpp"

#include "core/http_server.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "phone/pairing/store.hpp"

#include <algorithm>
#include <openssl/sha.h>

namespace {

// Tab or a visible ASCII character, as a header value may hold.
bool visible_ascii(std::string_view value) {
    // Bytes of 128 and above fail whether char is signed or not.
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

std::optional<std::string> request_cookie(const HttpHead& head) {
    for (const auto& [name, value] : head.headers) {
        // An unfit header is skipped whole, and a later one may still supply the cookie.
        if (to_lower_ascii(name) != "cookie" || !visible_ascii(value))
            continue;
        if (auto found = cookie_value(value, "tbp="))
            return found;
    }
    return std::nullopt;
}

} // namespace

std::string session_cookie_header(const HttpHead& head, std::string_view value, long long max_age_seconds) {
    bool secure = head.header_text("x-forwarded-proto") == "https";
    return "tbp=" + std::string(value) +
           "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" + std::to_string(max_age_seconds) +
           (secure ? "; Secure" : "");
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view prefix) {
    for (const std::string& piece : split(header, ';')) {
        std::string trimmed = trim_white_space(piece);
        if (trimmed.starts_with(prefix))
            return trimmed.substr(prefix.size());
    }
    return std::nullopt;
}

std::string token_hash_hex(std::string_view token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
    return to_hex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::expected<Phone, PhoneRefusal> PhoneStoreHandle::from_cookie(const HttpHead& head, int64_t now) {
    auto cookie = request_cookie(head);
    // One test covers both a missing cookie and one without a dot. The id ends at the first dot;
    // later dots belong to the token.
    size_t dot = cookie ? cookie->find('.') : std::string::npos;
    if (dot == std::string::npos)
        return std::unexpected(PhoneRefusal(PhoneRefusal::Kind::Unknown));
    std::string id = cookie->substr(0, dot);
    std::string hash = token_hash_hex(std::string_view(*cookie).substr(dot + 1));
    uint64_t now_ms = static_cast<uint64_t>(std::max<int64_t>(now, 0));

    std::lock_guard guard(store_lock_);
    auto found = std::find_if(store_.phones.begin(), store_.phones.end(), [&](const Phone& phone) {
        return phone.id == id && constant_time_equal(phone.key_hash, hash);
    });
    if (found == store_.phones.end())
        return std::unexpected(PhoneRefusal(PhoneRefusal::Kind::Unknown));
    // A clock that was set back gives age 0 instead of wrapping to a huge value that would remove
    // the phone.
    uint64_t age = now_ms > found->seen_ms ? now_ms - found->seen_ms : 0;
    if (age > static_cast<uint64_t>(absent_phone_limit_ms)) {
        store_.phones.erase(found);
        save_locked();
        return std::unexpected(PhoneRefusal(PhoneRefusal::Kind::TooOld));
    }
    // An age of 60000 ms changes nothing and 60001 saves, so frequent requests do not each write
    // the store.
    if (age > static_cast<uint64_t>(seen_refresh_ms)) {
        found->seen_ms = now_ms;
        save_locked();
    }
    return *found;
}
