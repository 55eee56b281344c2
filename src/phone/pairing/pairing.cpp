/*
 * Turns the code typed on a phone into a stored phone and its cookie, or into a refusal. pair()
 * works in four steps: it checks the lockout, compares and uses up the pending code, counts a
 * wrong try, and adds the phone. Each step locks only the data it needs and lets go before the
 * next, so the outcome travels between them as a CodeCheck. The drawing and cleaning functions
 * above it hold no state.
 */
#include "phone/pairing/pairing.hpp"

#include "core/ids.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "phone/pairing/cookies.hpp"
#include "phone/pairing/store.hpp"

#include <algorithm>

// The views point at string literals, so they stay valid after the refusal itself is gone.
std::string_view PhoneRefusal::text() const {
    switch (kind_) {
    case Kind::WrongCode:
        return "That code is not right. Show a new one on the computer: the Phone panel, Show a code.";
    case Kind::Expired:
        return "This code has expired. Show a new one on the computer: the Phone panel, Show a code.";
    case Kind::Blocked:
        return "Too many wrong tries. Wait ten minutes, then pair again.";
    case Kind::Unknown:
        return "This phone is not connected to this computer.";
    case Kind::TooOld:
        return "This phone has not been used for 30 days. Pair it again.";
    case Kind::TooMany:
        return "Too many phones are paired. Remove one on the computer first.";
    }
    return "";
}

std::string PhoneRefusal::log_name() const {
    switch (kind_) {
    case Kind::WrongCode:
        return "WrongCode";
    case Kind::Expired:
        return "Expired";
    case Kind::Blocked:
        return "Blocked(" + std::to_string(blocked_until_ms_) + ")";
    case Kind::Unknown:
        return "Unknown";
    case Kind::TooOld:
        return "TooOld";
    case Kind::TooMany:
        return "TooMany";
    }
    return "";
}

// Each round draws 16 bytes for the 10 characters, and another round follows only if too many were
// skipped. Byte 247 gives index 30, the last character; 248 to 255 would give 0 to 7 once more and
// favour the first eight letters.
std::string draw_pairing_code() {
    std::string code;
    // 248 = 8 x 31: bytes above it are skipped so every character is equally likely.
    while (code.size() < pairing_code_length)
        for (unsigned char byte : random_bytes(16))
            if (code.size() < pairing_code_length && byte <= 247)
                code += pairing_alphabet[byte % pairing_alphabet.size()];
    return code;
}

// "abcde-fgh jk" becomes "ABCDEFGHJK". Other characters stay, so the result can have any length
// and pair() must compare lengths too.
std::string normalize_entered_code(std::string_view entered) {
    std::string code;
    for (char c : to_upper_ascii(trim_white_space(entered)))
        if (c != ' ' && c != '-')
            code += c;
    return code;
}

// Control characters go before the trim, so that blanks they were hiding at the ends are trimmed
// as well.
std::string clean_phone_name(std::string_view name) {
    std::u32string kept;
    for (char32_t c : utf8_code_points(name))
        if (c > 0x1F && (c < 0x7F || c > 0x9F))
            kept += c;
    std::string trimmed = trim_white_space(utf8_from_code_points(kept));
    std::string cut(utf8_prefix(trimmed, 40));
    return cut.empty() ? "Phone" : cut;
}

namespace {

// Wrong means there was no pending code or it had already run out; only WrongCounted, a miss
// against a live code, adds to the lockout.
enum class CodeCheck { Passed, Wrong, WrongCounted, Expired };

// A try stamped later than now, after the clock was set back, has age 0 and counts as recent. At
// exactly 600000 ms a try no longer counts.
bool recent_try(int64_t t, int64_t now) { return std::max<int64_t>(now - t, 0) < pairing_lockout_ms; }

// Enough recent wrong tries block pairing until the oldest of them is ten minutes old.
std::optional<int64_t> lockout_end(const std::vector<int64_t>& tries, int64_t now) {
    // The tries are kept oldest first, so the first recent one is the oldest. With tries at 0,
    // 1000, 2000, 3000 and 4000 the block ends at 600000, when four recent ones are left.
    auto oldest = std::find_if(tries.begin(), tries.end(), [&](int64_t t) { return recent_try(t, now); });
    auto count = std::count_if(tries.begin(), tries.end(), [&](int64_t t) { return recent_try(t, now); });
    if (static_cast<size_t>(count) < pairing_tries_that_block)
        return std::nullopt;
    // The count above is at least five here, so the iterator cannot be end().
    return *oldest + pairing_lockout_ms;
}

} // namespace

std::optional<int64_t> PhoneStoreHandle::pair_locked_until(int64_t now) const {
    std::lock_guard guard(tries_lock_);
    return lockout_end(wrong_tries_, now);
}

std::expected<PairedPhone, PhoneRefusal> PhoneStoreHandle::pair(std::string_view entered,
                                                                std::string_view name, int64_t now) {
    {
        std::lock_guard guard(tries_lock_);
        // Old tries are dropped here, which keeps the list short. A blocked call returns before
        // its code is looked at, so it neither uses up the code nor lengthens the block.
        std::erase_if(wrong_tries_, [&](int64_t t) { return !recent_try(t, now); });
        if (auto until = lockout_end(wrong_tries_, now))
            return std::unexpected(PhoneRefusal(PhoneRefusal::Kind::Blocked, *until));
    }
    std::string code = normalize_entered_code(entered);
    CodeCheck check = CodeCheck::Wrong;
    {
        std::lock_guard guard(pairing_lock_);
        if (pairing_) {
            // The last millisecond is included: a code is still good when now equals until_ms.
            bool valid = now <= pairing_->until_ms;
            // A wrong entry leaves the pending code in place, so the right one can still be typed.
            if (code.size() != pairing_->code.size() || !constant_time_equal(code, pairing_->code)) {
                check = valid ? CodeCheck::WrongCounted : CodeCheck::Wrong;
            } else {
                // A code pairs one phone at most, and a late one is used up too.
                pairing_.reset();
                check = valid ? CodeCheck::Passed : CodeCheck::Expired;
            }
        }
    }
    if (check == CodeCheck::WrongCounted) {
        std::lock_guard guard(tries_lock_);
        wrong_tries_.push_back(now);
    }
    if (check == CodeCheck::Expired)
        return std::unexpected(PhoneRefusal(PhoneRefusal::Kind::Expired));
    if (check != CodeCheck::Passed)
        return std::unexpected(PhoneRefusal(PhoneRefusal::Kind::WrongCode));

    std::lock_guard guard(store_lock_);
    // The code is already used up at this point, so a phone refused here needs a new one after
    // another has been removed.
    if (store_.phones.size() >= most_phones)
        return std::unexpected(PhoneRefusal(PhoneRefusal::Kind::TooMany));
    std::string token = uuid_v4_simple() + uuid_v4_simple();
    Phone phone;
    // The first 12 digits of a version 4 UUID are all random; the fixed version digit is the 13th.
    phone.id = uuid_v4_simple().substr(0, 12);
    phone.name = clean_phone_name(name);
    phone.key_hash = token_hash_hex(token);
    phone.level = PhoneLevel::Reply;
    // A clock before 1970 is stored as 0, since a negative value would turn into a huge unsigned
    // one.
    phone.created_ms = phone.seen_ms = static_cast<uint64_t>(std::max<int64_t>(now, 0));
    store_.phones.push_back(phone);
    save_locked();
    // The id is hex, so the first dot ends it. This must come before the move below, which empties
    // phone.
    std::string cookie = phone.id + "." + token;
    return PairedPhone{std::move(phone), std::move(cookie)};
}
