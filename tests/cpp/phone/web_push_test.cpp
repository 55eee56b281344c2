// Web Push messages: the endpoint check, RFC 8291's own example, what reaches the push service and
// what curl is handed, and which fault is reported first.
#include "core/files.hpp"
#include "core/text.hpp"
#include "phone/push/push_endpoint.hpp"
#include "phone/push/web_push.hpp"
#include "push_receiver.hpp"
#include "push_sandbox.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace fs = std::filesystem;

namespace {

// A text that cannot be decoded marks the test as failed and gives an empty string, so the checks
// after it still run.
std::string unb64(std::string_view text) {
    auto bytes = base64url_decode(text);
    EXPECT_TRUE(bytes) << text;
    return bytes.value_or("");
}

// The answer is the origin alone, scheme and host without path or query, which the token later
// names as its audience. An address that is not admitted gives none.
TEST(PushEndpoint, AdmitsOnlyThePushServices) {
    struct Case {
        std::string endpoint;
        std::optional<std::string> origin;
    };
    // Hosts match by whole labels: "a.b.fcm.googleapis.com" is admitted, "xfcm.googleapis.com" is
    // not, nor is a known name with more behind it. A port or user part is refused even when it
    // would lead to the same host, and so are capitals in scheme or host. Braces and brackets,
    // which curl would expand into several addresses, are refused along with blanks, control
    // characters, backslashes and broken UTF-8.
    const std::vector<Case> cases = {
        {"https://fcm.googleapis.com/fcm/send/abc:def", "https://fcm.googleapis.com"},
        {"https://updates.push.services.mozilla.com/wpush/v2/gAAA",
         "https://updates.push.services.mozilla.com"},
        {"https://web.push.apple.com/QGx?x=1#y", "https://web.push.apple.com"},
        {"https://wns2-par02p.notify.windows.com/w/?token=AQ%3D", "https://wns2-par02p.notify.windows.com"},
        {"https://push.services.mozilla.com", "https://push.services.mozilla.com"},
        {"https://fcm.googleapis.com?x", "https://fcm.googleapis.com"},
        {"https://a.b.fcm.googleapis.com/x", "https://a.b.fcm.googleapis.com"},
        {"https://xfcm.googleapis.com/x", std::nullopt},
        {"https://fcm.googleapis.com.example/x", std::nullopt},
        {"https://fcm.googleapis.com:443/x", std::nullopt},
        {"https://user@fcm.googleapis.com/x", std::nullopt},
        {"https://fcm.googleapis.com/a b", std::nullopt},
        {"https://fcm.googleapis.com/a\nb", std::nullopt},
        {"https://fcm.googleapis.com/a\u00a0b", std::nullopt},
        {"https://fcm.googleapis.com/a\u0085b", std::nullopt},
        {"https://fcm.googleapis.com/a\x7f", std::nullopt},
        {"https://fcm.googleapis.com/{x}", std::nullopt},
        {"https://fcm.googleapis.com/[x]", std::nullopt},
        {"https://fcm.googleapis.com/a\\b", std::nullopt},
        {"https://fcm.googleapis.com/\xff", std::nullopt},
        {"https://FCM.googleapis.com/x", std::nullopt},
        {"HTTPS://fcm.googleapis.com/x", std::nullopt},
        {"http://fcm.googleapis.com/x", std::nullopt},
        {"https:///fcm.googleapis.com", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(push_endpoint_allowed(c.endpoint), c.origin) << c.endpoint;
}

// RFC 8291, Appendix A: the example message, with its keys and salt.
TEST(PushEncryption, MakesTheRfcExampleByteForByte) {
    // The sender's key and the salt are normally new for each message; both are fixed here, which
    // makes the output the same on every run.
    auto sender = p256_key_from_scalar(unb64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"));
    ASSERT_TRUE(sender);
    EXPECT_EQ(
        p256_public_point(*sender),
        unb64("BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8"));
    auto body = push_encrypt(
        "When I grow up, I want to be a watermelon",
        unb64("BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4"),
        unb64("BTBZMqHH6r4Tts7J_aSIgg"), *sender, unb64("DGv6ra1nlYgDCS1FRnbzlw"));
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(
        base64url_encode(*body),
        "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzA"
        "C8wEqKK6PBru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN");
    // The header takes 86 bytes: 16 of salt, 4 of record size, 1 of key length and 65 of key. The
    // 58 after it are the 41 characters of text, one byte that ends the text and a 16-byte tag.
    EXPECT_EQ(body->substr(86),
              unb64("8pfeW0KbunFT06SuDKoJH9Ql87S1QUrdirN6GcG7sFz1y1sqLgVi1VhjVkHsUoEsbI_0LpXMuGvnzQ"));

    // The receiver of these tests opens the example too, so it can be trusted with the rest.
    BrowserKey browser{
        unb64("q1dXpw3UpT5VOmu_cf_v6ih07Aems3njxI-JWgLcM94"),
        unb64("BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4")};
    EXPECT_EQ(open_push_message(*body, browser, unb64("BTBZMqHH6r4Tts7J_aSIgg")),
              "When I grow up, I want to be a watermelon");
}

// A browser's key may come as 65 bytes or compressed to 33. Both have to give a message the
// browser can open, which works only if the full form goes into the key derivation, whatever was
// given.
TEST(PushEncryption, ACompressedKeyIsReadInItsFullForm) {
    BrowserKey browser = browser_key();
    std::string auth(16, '\x07');
    for (const std::string& given : {browser.point, compressed_point(browser.point)}) {
        for (size_t size : {0u, 1u, 3000u}) {
            std::string payload(size, 'p');
            auto body = push_encrypt(payload, given, auth, p256_new_key(), std::string(16, '\x01'));
            ASSERT_TRUE(body) << body.error();
            // On top of the payload come the 86-byte header, the end byte and the 16-byte tag, 103
            // in all. Even 3000 bytes give 3103, which still fits one record of 4096.
            EXPECT_EQ(body->size(), size + 103);
            EXPECT_EQ(open_push_message(*body, browser, auth), payload) << given.size() << " bytes of key";
        }
    }
    std::string not_on_curve = browser.point;
    // The point is a 0x04 byte, 32 bytes of x and 32 of y, so index 64 is the last byte of y;
    // changing one bit there takes the point off the curve.
    not_on_curve[64] ^= 1;
    std::string x_only = compressed_point(browser.point);
    // The length is right for a compressed key, but such a key starts with 0x02 or 0x03.
    x_only[0] = 0x05;
    std::string hybrid = browser.point;
    // The hybrid form also holds both coordinates in 65 bytes, and is refused all the same.
    hybrid[0] = 0x06;
    // The last two are a single zero byte, which is how the point at infinity is written, and a
    // full key one byte short.
    for (const std::string& bad :
         {not_on_curve, x_only, hybrid, std::string(1, '\0'), browser.point.substr(0, 64)})
        EXPECT_EQ(push_encrypt("x", bad, auth, p256_new_key(), std::string(16, '\0')).error(),
                  "the phone's key is not a key");
}

// Gives the tests below their own suite name; each test gets a new sandbox.
class PushRequest : public PushSandbox {};

// The real curl posts to a push service on 127.0.0.1 that stands in for Firebase's: what arrives
// there is what a push service reads, whatever the user's own curl configuration says.
TEST_F(PushRequest, ThePushServiceGetsTheMessage) {
    // From here on the machine's own curl runs. The service has to live until the end of the test,
    // because its environment is what leads curl to it.
    auto service = use_push_service("fcm.googleapis.com");
    ASSERT_TRUE(service->ready());

    PushKey key = p256_new_key();
    BrowserKey browser = browser_key();
    std::string auth = "authsecret-16byt";
    // The padding is added by hand: 65 bytes make 87 characters and one "=", 16 bytes make 22 and
    // two. Browsers' keys have to be read with it as well as without.
    PushSub sub{"https://fcm.googleapis.com/fcm/send/dev1?x=1", base64url_encode(browser.point) + "=",
                base64url_encode(auth) + "=="};
    // One reading of the clock serves both the message and the expected expiry, so a second that
    // passes in between cannot fail the test.
    int64_t now = std::time(nullptr);
    auto status = send_web_push(key, sub, R"({"t":"hello"})", now);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 201) << "the status alone, not the answer's body before it";

    auto push = service->next_request();
    ASSERT_TRUE(push) << "nothing reached the push service";
    EXPECT_EQ(push->tunnel, "fcm.googleapis.com:443");
    EXPECT_EQ(push->method, "POST");
    EXPECT_EQ(push->path, "/fcm/send/dev1?x=1");
    // The length 116 is the 13 characters of the payload plus the 103 bytes that encryption adds.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"content-encoding", "aes128gcm"},
        {"content-type", "application/octet-stream"},
        {"ttl", "600"},
        {"urgency", "high"},
        {"content-length", "116"},
    };
    for (const auto& [name, value] : headers)
        EXPECT_EQ(push->headers.value(name, ""), value) << name;
    EXPECT_FALSE(push->headers.contains("x-from-curlrc")) << "curl read the user's configuration";

    std::string authorization = push->headers.value("authorization", "");
    ASSERT_TRUE(authorization.starts_with("vapid t=")) << authorization;
    size_t comma = authorization.find(", k=");
    ASSERT_NE(comma, std::string::npos) << authorization;
    // "vapid t=" has 8 characters and ", k=" has 4, which leaves the token and the public key
    // without their labels.
    std::string token = authorization.substr(8, comma - 8);
    std::string public_text = authorization.substr(comma + 4);
    EXPECT_EQ(public_text, push_public_key_text(key));
    // The signature is checked with the key from the header, as a push service would do it; the
    // line above has already shown that this is the sender's key.
    auto claims = verify_vapid_token(token, unb64(public_text));
    ASSERT_TRUE(claims) << claims.error();
    // The audience is the origin without the path, and the token runs out 43200 seconds, twelve
    // hours, after the time passed in.
    EXPECT_EQ(json_dump(*claims), json_dump(Json{{"aud", "https://fcm.googleapis.com"},
                                                 {"exp", now + 43200},
                                                 {"sub", std::string(push_subject)}}));
    EXPECT_TRUE(push_subject.starts_with("https://"));

    // One aes128gcm record: salt, record size 4096, a 65-byte key id that is an uncompressed point.
    ASSERT_EQ(push->body.size(), 13u + 103u);
    // The length 5 is given because the text starts with zero bytes, where a plain literal would
    // end. 0x00001000 is 4096 and 0x41 is 65.
    EXPECT_EQ(push->body.substr(16, 5), std::string("\0\0\x10\0\x41", 5));
    EXPECT_EQ(push->body[21], '\x04');
    EXPECT_EQ(open_push_message(push->body, browser, auth), R"({"t":"hello"})");
}

// The token is this user's secret: curl gets it in a file of theirs alone, removed after the run,
// never on the command line that every local user can read.
TEST_F(PushRequest, TheTokenStaysOffTheCommandLine) {
    PushSub sub{"https://fcm.googleapis.com/fcm/send/dev1", base64url_encode(browser_key().point),
                "AAAAAAAAAAAAAAAAAAAAAA"};
    ASSERT_TRUE(send_web_push(p256_new_key(), sub, "x", std::time(nullptr)));
    // This test keeps the recording curl of the sandbox, so its arguments and header file can be
    // looked at afterwards.
    ASSERT_EQ(curl_calls(), 1u);
    CurlCall call = curl_call(0);
    const std::string_view start = "Authorization: vapid t=";
    ASSERT_TRUE(call.header.starts_with(start)) << call.header;
    EXPECT_EQ(call.header_mode, "600");
    // The start of the token is enough: the search below then also finds it in the middle of a
    // longer argument.
    std::string token = call.header.substr(start.size(), 40);
    for (const auto& arg : call.argv) {
        EXPECT_EQ(arg.find(token), std::string::npos) << "the token is on the command line";
        // curl reads "@/path" as a file to load, so the path is what follows the "@". The recorder
        // read the header's text and mode during the run, since the file is gone by now.
        if (arg.starts_with("@/")) {
            EXPECT_FALSE(fs::exists(arg.substr(1))) << "the header file stays after the run";
        }
    }
}

// The order is the endpoint, the key's encoding, the secret's encoding, and only then whether the
// key is a point. Most cases have two faults at once, and the message shows which check came
// first.
TEST_F(PushRequest, TheFirstFaultIsTheAnswer) {
    PushKey key = p256_new_key();
    std::string good_key = base64url_encode(browser_key().point);
    // These 33 bytes encode cleanly but are no point. With the secret "a=b" the secret is
    // therefore reported, and with "AAAA", which decodes, the key.
    std::string x_only = base64url_encode(std::string(1, '\x05') + std::string(32, '\x01'));
    struct Case {
        PushSub sub;
        std::string error;
    };
    const std::string push = "https://fcm.googleapis.com/x";
    const std::vector<Case> cases = {
        {{"https://evil.example/x", "@@", "@@"}, "That is not the address of a browser's push service."},
        {{push, "ab=c", "@@"}, "the phone's key"},
        {{push, "@@", "AAAA"}, "the phone's key"},
        {{push, x_only, "a=b"}, "the phone's secret"},
        {{push, x_only, "AAAA"}, "the phone's key is not a key"},
        {{push, "", "AAAA"}, "the phone's key is not a key"},
    };
    for (const auto& c : cases) {
        auto status = send_web_push(key, c.sub, "x", 0);
        ASSERT_FALSE(status) << c.error;
        EXPECT_EQ(status.error(), c.error);
    }
    // This has to come before the call below, which does reach curl and would raise the count.
    EXPECT_EQ(curl_calls(), 0u) << "nothing is sent for a fault";
    EXPECT_TRUE(send_web_push(key, {push, good_key, ""}, "x", 0))
        << "the length of the secret is not checked";
}

// Blanks around the number and a plus sign are accepted, and the number has to fit 16 bits: 65535
// passes, 65536 does not. "000", which curl writes when it got no answer, is returned as status 0
// and not as an error.
TEST_F(PushRequest, TheStatusIsWhatCurlWrites) {
    PushKey key = p256_new_key();
    PushSub sub{"https://web.push.apple.com/dev", base64url_encode(browser_key().point),
                "AAAAAAAAAAAAAAAAAAAAAA"};
    struct Case {
        std::string printed;
        Result<uint16_t> status;
    };
    const std::string silent = "the push service did not answer";
    const std::vector<Case> cases = {
        {"000", 0},          {" 410\n", 410},         {"+202", 202},        {"65535", 65535},
        {"", fail(silent)},  {"65536", fail(silent)}, {"-1", fail(silent)}, {"20 1", fail(silent)},
        {"+", fail(silent)}, {"abc", fail(silent)},
    };
    for (const auto& c : cases) {
        // Without a name the answer holds for every address, and each case replaces the one
        // before.
        set_status(c.printed);
        EXPECT_EQ(send_web_push(key, sub, "x", 0), c.status) << '"' << c.printed << '"';
    }
}

TEST_F(PushRequest, WithoutCurlNothingIsSent) {
    // The search path now names one folder without curl in it.
    set_path(temp / "empty-bin");
    // Endpoint, key and secret all pass their checks, so the missing program is the only thing
    // left to report.
    auto status =
        send_web_push(p256_new_key(),
                      {"https://fcm.googleapis.com/x", base64url_encode(browser_key().point), "AA"}, "x", 0);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "curl was not found on this computer; it is what sends the notification");
}

} // namespace
