/*
 * Checks the verdict on a phone access address against small raw HTTP servers on this machine.
 * FakeTailscale sets up the path that is searched for curl, with a curl that leads the test name
 * to loopback or with none at all. With curl, the body the server sends decides between this
 * computer, another one, something else and no answer. Without curl, the tests show which
 * addresses are turned down before curl is even looked for.
 */
#include "phone/panel/address_check.hpp"
#include "support/fake_tailscale.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>

namespace {

const std::string reaches_here =
    "The address answers and reaches this Tallowbrook. A phone on your Tailscale "
    "network can open it.";
const std::string something_else =
    "The address answers, but not with Tallowbrook: something else is set up there in Tailscale.";
const std::string no_answer =
    "The address does not answer. Is Tailscale connected on this computer? The first "
    "time, Tailscale needs up to a minute to prepare the address.";

const std::string leads_here = "This address leads to this computer itself, so no phone can open it: use the "
                               "address Tailscale gives (Advanced, Use Tailscale's).";

// The address of a test server as a phone would open it: curl takes the name to 127.0.0.1.
std::string local(uint16_t port) { return "http://box.tail1234.ts.net:" + std::to_string(port); }

} // namespace

TEST(AddressTest, GreetingDecidesWhoAnswers) {
    FakeTailscale path(false);
    path.add_curl_to_loopback();
    path.apply_here();
    struct Case {
        std::string name, body;
        bool ok;
        std::string text;
    } cases[] = {
        {"this computer", R"({"pc":"box","version":"0.15.2","paired":false})", true, reaches_here},
        {"another computer", R"({"pc":"other","version":"x"})", false,
         "The address reaches Tallowbrook on another computer (other)."},
        {"a long name", R"({"pc":")" + std::string(50, 'n') + R"("})", false,
         "The address reaches Tallowbrook on another computer (" + std::string(40, 'n') + ")."},
        {"no version", R"({"pc":"box"})", false,
         "The address reaches Tallowbrook on another computer (box)."},
        {"no pc", R"({"version":"1"})", false, something_else},
        {"an HTML page", "<html>hello</html>", false, something_else},
    };
    // Being recognised as this computer takes both the expected pc name and a version:
    // {"pc":"box"} alone counts as another computer, and a body without pc is not taken for
    // Tallowbrook at all. A foreign name is clipped, here from 50 letters to 40.
    for (const auto& c : cases) {
        RawServer server(json_answer(c.body));
        // The address ends in two slashes, yet the request line below has a single one before api,
        // so trailing slashes must be dropped before the path is added.
        AddressTestResult result = phone_address_test(local(server.port()) + "//", "box");
        EXPECT_EQ(result.ok, c.ok) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(server.request_line(), "GET /api/hello HTTP/1.1") << c.name;
    }
}

TEST(AddressTest, NoAnswerFromRefusalErrorStatusOrAnEndlessBody) {
    FakeTailscale path(false);
    path.add_curl_to_loopback();
    path.apply_here();
    {
        // The chunked body never finishes, so only a time limit inside the check can end this
        // call; the bound of 8 seconds below proves there is one.
        RawServer endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(phone_address_test(local(endless.port()), "box").text, no_answer);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    }
    {
        // The greeting at the front is valid and the spaces after it are legal JSON, so the length
        // alone makes this count as no answer.
        std::string big(70000, ' ');
        RawServer too_long(json_answer(R"({"pc":"box","version":"1"})" + big));
        EXPECT_EQ(phone_address_test(local(too_long.port()), "box").text, no_answer);
    }
    uint16_t closed;
    {
        // The server is gone at the end of this block and only its port number is kept, so the
        // connection below meets a closed port.
        RawServer gone("");
        closed = gone.port();
    }
    AddressTestResult refused = phone_address_test(local(closed), "box");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, no_answer);
}

TEST(AddressTest, NothingRunsWithoutAnAddressOrCurl) {
    FakeTailscale empty_path(false);
    empty_path.apply_here();
    for (std::string address : {"", "box.tail1234.ts.net", "ftp://box", "HTTPS://box"})
        EXPECT_EQ(phone_address_test(address, "box").text,
                  "There is no address yet. Switch Phone access on first.")
            << address;
    EXPECT_EQ(phone_address_test("https://box.tail1234.ts.net", "box").text,
              "curl was not found on this computer; it is what asks the address.");
}

// An address of this computer itself answers here as Tallowbrook, but a phone would reach only
// itself there: refused before anything runs.
TEST(AddressTest, AnAddressOfThisComputerItselfIsRefused) {
    FakeTailscale empty_path(false);
    empty_path.apply_here();
    for (std::string address :
         {"http://127.0.0.1:8790", "https://127.4.5.6", "http://127.1:8790", "http://2130706433",
          "http://0x7f.1", "http://0.0.0.0:8790", "http://localhost:8790", "https://LOCALHOST.",
          "https://app.localhost", "http://[::1]:8790", "http://[::]:8790", "http://[::ffff:127.0.0.1]:8790",
          "http://u@127.0.0.1/x"})
        EXPECT_EQ(phone_address_test(address, "box").text, leads_here) << address;
    for (std::string address : {"https://localhost.example.org", "https://128.0.0.1", "http://[::2]:8790",
                                "https://box.tail1234.ts.net"})
        EXPECT_EQ(phone_address_test(address, "box").text,
                  "curl was not found on this computer; it is what asks the address.")
            << address;
}
