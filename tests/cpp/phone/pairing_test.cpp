// Pairing with the one-time code and the session cookie, against the store with its own clock.
#include "core/http_server.hpp"
#include "phone/pairing/cookies.hpp"
#include "phone/pairing/pairing.hpp"
#include "phone/pairing/store.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace {

using Kind = PhoneRefusal::Kind;

// A fixed time in milliseconds. The store takes the time as an argument, so these tests step
// through minutes and days without waiting.
constexpr int64_t t0 = 1700000000000;

// dir is declared before store because the store is opened on its path, and it is removed after
// the store is gone.
struct Pairing : ::testing::Test {
    TempDir dir;
    PhoneStoreHandle store{dir.path()};

    // The code is valid for two minutes from t0 unless a test says otherwise. Pairing spends it,
    // so tests call this again before each further phone.
    void show(const std::string& code = "ABCDE23456", int64_t until = t0 + 120000) {
        store.pair_set({code, until});
    }

    // An empty result means that the phone was paired, so a successful call also adds a phone and
    // uses up the code.
    std::optional<Kind> refusal(std::string_view code, int64_t now) {
        auto paired = store.pair(code, "", now);
        if (paired)
            return std::nullopt;
        return paired.error().kind();
    }
};

TEST_F(Pairing, TypedFormsOfTheCodePairAndATabDoesNot) {
    for (std::string typed : {"abcde-23456", " ABCDE 23456 ", "abcde23456"}) {
        show();
        EXPECT_EQ(refusal(typed, t0), std::nullopt) << typed;
    }
    show();
    EXPECT_EQ(refusal("ABCDE\t23456", t0), Kind::WrongCode);
    EXPECT_EQ(refusal("ABCDE23456", t0), std::nullopt); // the wrong one left the code pending
}

TEST_F(Pairing, TheCodeIsUsedUpByAPairingAndByALateEntry) {
    show();
    EXPECT_EQ(refusal("ABCDE23456", t0 + 120000), std::nullopt); // at until_ms exactly
    // A spent code is reported as wrong and not as expired, since nothing is pending any more.
    EXPECT_EQ(refusal("ABCDE23456", t0), Kind::WrongCode);
    show();
    EXPECT_EQ(refusal("ABCDE23456", t0 + 120001), Kind::Expired);
    // The late try above removed the code, so the same try at the same moment now finds none.
    EXPECT_EQ(refusal("ABCDE23456", t0 + 120001), Kind::WrongCode);
    EXPECT_EQ(refusal("ABCDE23456", t0), Kind::WrongCode); // no code pending
}

TEST_F(Pairing, FiveCountedWrongCodesBlockEveryoneForTenMinutes) {
    // The code must outlive the block: it runs to t0 + 720000 while the block ends at t0 + 600000,
    // or the last try below would find it expired.
    show("ABCDE23456", t0 + 10 * 60000 + 120000);
    for (int i = 0; i < 5; i++) {
        // Asked before each try, so the fifth pass proves that four wrong codes do not lock yet.
        EXPECT_EQ(store.pair_locked_until(t0 + i), std::nullopt);
        EXPECT_EQ(refusal("WRONG", t0 + i), Kind::WrongCode);
    }
    // The ten minutes run from the first wrong try at t0 and not from the fifth at t0 + 4.
    EXPECT_EQ(store.pair_locked_until(t0 + 100), t0 + 600000);
    auto blocked = store.pair("ABCDE23456", "", t0 + 100);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind(), Kind::Blocked);
    EXPECT_EQ(blocked.error().status(), 429);
    EXPECT_EQ(blocked.error().log_name(), "Blocked(" + std::to_string(t0 + 600000) + ")");
    EXPECT_TRUE(store.pair_until(t0 + 100)); // still pending
    EXPECT_EQ(refusal("ABCDE23456", t0 + 600000 - 1), Kind::Blocked);
    EXPECT_EQ(store.pair_locked_until(t0 + 600000), std::nullopt);
    EXPECT_EQ(refusal("ABCDE23456", t0 + 600000), std::nullopt); // the first wrong one is ten minutes old
}

TEST_F(Pairing, WrongCodesWithoutAValidCodeNeverBlock) {
    // Six tries are one more than the five that block, so a lock would show if these were counted.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(refusal("WRONG", t0 + i), Kind::WrongCode); // none pending
    // Valid until t0 while the tries start at t0 + 10. A wrong code gets WrongCode even then;
    // Expired is kept for the right code entered late.
    show("ABCDE23456", t0);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(refusal("WRONG", t0 + 10 + i), Kind::WrongCode); // expired
    show();
    EXPECT_EQ(refusal("ABCDE23456", t0 + 20), std::nullopt);
}

TEST_F(Pairing, TwelvePhonesAreTheMostAndTheCodeIsSpentAnyway) {
    for (int i = 0; i < 12; i++) {
        show();
        ASSERT_EQ(refusal("ABCDE23456", t0), std::nullopt);
    }
    show();
    // The thirteenth phone is refused, and the refusal still spends the code, which is why the
    // same try again gives WrongCode.
    EXPECT_EQ(refusal("ABCDE23456", t0), Kind::TooMany);
    EXPECT_EQ(refusal("ABCDE23456", t0), Kind::WrongCode);
}

TEST_F(Pairing, ThePhoneGetsAFreshIdAndTokenOfWhichOnlyTheHashIsStored) {
    show();
    auto first = store.pair("ABCDE23456", " Pixel\x07 8 ", t0).value();
    show();
    auto second = store.pair("ABCDE23456", "", t0).value();
    EXPECT_TRUE(std::regex_match(first.cookie, std::regex("[0-9a-f]{12}\\.[0-9a-f]{64}")));
    EXPECT_NE(first.cookie, second.cookie);
    EXPECT_NE(first.phone.id, second.phone.id);
    EXPECT_EQ(first.phone.name, "Pixel 8");
    EXPECT_EQ(second.phone.name, "Phone");
    EXPECT_EQ(first.phone.level, PhoneLevel::Reply);
    std::string file = read_text(dir / "phones.json");
    // Position 13 skips the 12 digits of the id and the dot, leaving the token.
    EXPECT_EQ(file.find(first.cookie.substr(13)), std::string::npos);
    EXPECT_NE(file.find(token_hash_hex(first.cookie.substr(13))), std::string::npos);
}

TEST_F(Pairing, OfTwoSimultaneousRightCodesOnePairs) {
    show();
    std::optional<Kind> results[2];
    // The threads write to separate elements and are joined before either is read, so the store is
    // the one thing they contend for.
    std::thread a([&] { results[0] = refusal("ABCDE23456", t0); });
    std::thread b([&] { results[1] = refusal("ABCDE23456", t0); });
    a.join();
    b.join();
    EXPECT_NE(results[0].has_value(), results[1].has_value());
    EXPECT_EQ(results[0].value_or(*results[1]), Kind::WrongCode);
}

TEST(PhoneNames, AreCleanedTrimmedAndCutByCharacters) {
    // The limit is 40 characters and not bytes: the two-byte é with 45 letters is cut to é and 39
    // letters, 41 bytes in all. A name with nothing left after cleaning becomes "Phone". The
    // literal with U+0085 is split because B would otherwise be read as part of the hex escape.
    struct Case {
        std::string given, stored;
    } cases[] = {
        {"  Pixel  ", "Pixel"},
        {"\x01\x02 \x7f", "Phone"},
        {"", "Phone"},
        {"A\xc2\x85"
         "B",
         "AB"}, // U+0085 is a control character
        {std::string(50, 'x'), std::string(40, 'x')},
        {"\xc3\xa9" + std::string(45, 'e'), "\xc3\xa9" + std::string(39, 'e')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_phone_name(c.given), c.stored) << c.given;
}

TEST(PairingCodes, UseTheAlphabetOnly) {
    // The codes are random, so a single draw could miss a stray character; fifty make that
    // unlikely.
    for (int i = 0; i < 50; i++) {
        std::string code = draw_pairing_code();
        ASSERT_EQ(code.size(), 10u);
        EXPECT_EQ(code.find_first_not_of(pairing_alphabet), std::string::npos) << code;
    }
}

// --- cookies

HttpHead head_with(std::vector<std::pair<std::string, std::string>> headers) {
    // Fills the headers directly, without parsing a request, so names keep the letter case a test
    // gives them.
    HttpHead head;
    head.headers = std::move(headers);
    return head;
}

TEST(Cookies, TheTbpCookieIsFoundAmongOthersAndAcrossHeaders) {
    // An empty value differs from a missing cookie, the name must match in case, spaces around a
    // value are dropped, and the first of two wins.
    struct Case {
        std::string header;
        std::optional<std::string> value;
    } cases[] = {
        {"a=1; tbp=x.y; b=2", "x.y"},
        {"a=1;tbp=", ""},
        {"TBP=x.y", std::nullopt},
        {"a=1", std::nullopt},
        {" tbp=first ; tbp=second", "first"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cookie_value(c.header, "tbp="), c.value) << c.header;
}

TEST(Cookies, SecureOnlyForExactlyHttps) {
    // The comparison is exact: capitals or a list such as "https, http" leave Secure off.
    struct Case {
        std::string proto;
        bool secure;
    } cases[] = {{"https", true}, {"HTTPS", false}, {"https, http", false}, {"http", false}};
    for (const auto& c : cases)
        EXPECT_EQ(
            session_cookie_header(head_with({{"X-Forwarded-Proto", c.proto}}), "v", 0).ends_with("; Secure"),
            c.secure)
            << c.proto;
    EXPECT_EQ(session_cookie_header(HttpHead{}, "i.t", 34560000),
              "tbp=i.t; HttpOnly; SameSite=Strict; Path=/; Max-Age=34560000");
}

// Starts each test with one phone paired and last seen at t0, the moment from which the limits
// below are counted.
struct CookieStore : Pairing {
    PairedPhone paired;
    void SetUp() override {
        show();
        paired = store.pair("ABCDE23456", "P", t0).value();
    }
    std::expected<Phone, PhoneRefusal> with(const std::string& cookie, int64_t now) {
        return store.from_cookie(head_with({{"Cookie", "tbp=" + cookie}}), now);
    }
};

TEST_F(CookieStore, WrongFormsAreUnknown) {
    std::string id = paired.cookie.substr(0, 12), token = paired.cookie.substr(13);
    // In order: nothing, the id alone, a third part, an unknown id with the real token, and the
    // real id with a wrong token. They share one answer, so it does not tell which half was wrong.
    for (std::string cookie :
         {std::string(), id, id + "." + token + ".x", "aaaaaaaaaaaa." + token, id + ".0"})
        EXPECT_EQ(with(cookie, t0).error().kind(), Kind::Unknown) << cookie;
    // Two Cookie headers, the second holding tbp.
    EXPECT_TRUE(store.from_cookie(head_with({{"Cookie", "a=1"}, {"cookie", "tbp=" + paired.cookie}}), t0));
}

TEST_F(CookieStore, ThirtyDaysAwayIsTheLimitAndAMinuteTheRefresh) {
    // Exactly a minute later the stored time stays; one millisecond more moves it. This spares the
    // file a write on each request.
    EXPECT_EQ(with(paired.cookie, t0 + 60000)->seen_ms, uint64_t(t0));
    EXPECT_EQ(with(paired.cookie, t0 - 5)->seen_ms, uint64_t(t0)); // seen later than now
    EXPECT_EQ(with(paired.cookie, t0 + 60001)->seen_ms, uint64_t(t0 + 60001));
    // A second store opened on the same directory reads the file, which proves that the new time
    // was saved and not just kept in memory.
    EXPECT_EQ(PhoneStoreHandle(dir.path()).snapshot().phones.at(0).seen_ms, uint64_t(t0 + 60001));
    int64_t seen = t0 + 60001;
    // Exactly at the limit the phone is still accepted, and that visit counts as seen, so the next
    // limit is measured from there.
    EXPECT_TRUE(with(paired.cookie, seen + absent_phone_limit_ms));
    seen += absent_phone_limit_ms;
    EXPECT_EQ(with(paired.cookie, seen + absent_phone_limit_ms + 1).error().kind(), Kind::TooOld);
    // The refusal removed the phone from the running store, and the next line shows that it is
    // gone from the file too.
    EXPECT_TRUE(store.snapshot().phones.empty());
    EXPECT_TRUE(PhoneStoreHandle(dir.path()).snapshot().phones.empty());
}

} // namespace
