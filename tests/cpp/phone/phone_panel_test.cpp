// The Phone panel's commands through the real driver, with the stand-in tailscale and the real curl
// on a PATH of their own.
#include "core/applog.hpp"
#include "support/driver.hpp"
#include "support/fake_tailscale.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The address the application is expected to build from the scripted DNS name
// "box.tail1234.ts.net.": the scheme goes in front and the closing dot is dropped.
const std::string box = "https://box.tail1234.ts.net";

// Reads the log afresh at each call and compares only the end of a line, so whatever stands before
// the message does not matter. The text must therefore run to the very end of the line.
bool logged(const fs::path& data, const std::string& message) {
    auto lines = read_log_lines(data / "logs" / "tallowbrook.log");
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.ends_with(message); });
}

// Waits for a line a short thread of the application writes.
bool logged_soon(const fs::path& data, const std::string& message) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!logged(data, message) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // One more look after the loop, so that a line written during the last sleep before the
    // deadline still counts.
    return logged(data, message);
}

class PhonePanel : public ::testing::Test {
protected:
    void start(const Json& phones = Json::object()) {
        fake.add_curl_to_loopback();
        if (!phones.empty()) {
            fs::create_directories(data);
            write_text(data / "phones.json", json_dump(phones));
        }
        std::vector<std::string> env = fake.env();
        env.push_back("HOME=" + home.path().string());
        env.push_back("TALLOWBROOK_DATA_DIR=" + data.string());
        driver.emplace(env);
        driver->ready();
    }

    TempDir home;
    fs::path data = home / "data";
    FakeTailscale fake;
    std::optional<DriverProcess> driver;
};

} // namespace

TEST_F(PhonePanel, SettingsLevelsAndRemoval) {
    start();
    // Port 80 is not taken: the answer carries 8790, the port of a fresh data folder, while 1024
    // is kept as given.
    EXPECT_EQ(driver->ok("phone_set", {{"port", 80}})["port"], 8790);
    EXPECT_EQ(driver->ok("phone_set", {{"port", 1024}})["port"], 1024);
    // Text that is no host is stored as an empty address but still counts as typed by hand.
    // Sending an empty text is what clears address_manual again.
    Json typed = driver->ok("phone_set", {{"address", "not a host!"}});
    EXPECT_EQ(typed["address"], "");
    EXPECT_EQ(typed["address_manual"], true);
    EXPECT_EQ(driver->ok("phone_set", {{"address", ""}})["address_manual"], false);
    // A change without fields leaves the earlier ones alone, so the port is still the 1024 set
    // above.
    Json kept = driver->ok("phone_set", Json::object());
    EXPECT_EQ(kept["port"], 1024);
    EXPECT_EQ(driver->ok("phone_set", {{"awake", false}})["awake"], false);

    // Levels are case-sensitive: "Full" already fails as an argument, while "full" passes and then
    // finds no such phone. Searching with rfind from position 0 makes this a test of how the
    // message begins.
    EXPECT_EQ(driver->error("phone_level", {{"id", "0123456789ab"}, {"level", "Full"}})
                  .rfind("invalid args `level` for command `phone_level`: ", 0),
              0u);
    EXPECT_EQ(driver->error("phone_level", {{"id", "0123456789ab"}, {"level", "full"}}),
              "That phone is not paired any more.");
    // Removing an id that is not paired is no error and is logged like a real removal. Without an
    // id the command clears the whole list, here of 0 phones.
    EXPECT_TRUE(driver->ok("phone_remove", {{"id", "0123456789ab"}})["phones"].empty());
    EXPECT_TRUE(logged(data, "phone: removed 0123456789ab"));
    driver->ok("phone_remove", Json::object());
    EXPECT_TRUE(logged(data, "phone: removed all 0 phone(s)"));
    EXPECT_TRUE(driver->ok("phone_sessions", {{"list", Json::array()}, {"roots", Json::array()}}).is_null());
    EXPECT_TRUE(driver->ok("phone_past", {{"list", Json::array()}}).is_null());
}

// One invalid byte makes the whole file unreadable: it is kept aside and named in the log before the
// next change writes the defaults in its place, so the pairings, the port and the switch survive.
TEST_F(PhonePanel, AnUnreadablePhonesFileIsKeptAsideBeforeAChangeReplacesIt) {
    // The invalid byte needs an ordinary literal, since a raw one would hold a backslash and
    // letters. It also stands alone because a hex escape takes as many digits as follow: the "e"
    // of "el" would become part of it.
    std::string text = R"({"enabled":false,"port":9123,"address":"https://box.example","phones":[)"
                       R"({"id":"0123456789ab","name":"Pix)"
                       "\xff"
                       R"(el","key_hash":"aa","level":"full",)"
                       R"("created_ms":1,"seen_ms":2}]})";
    write_text(data / "phones.json", text);
    start();
    EXPECT_EQ(driver->ok("phone_set", {{"port", 1024}})["port"], 1024);
    // Exactly one copy, with the original bytes including the invalid one.
    EXPECT_EQ(kept_copies(data / "phones.json"), std::vector<std::string>{text});
    auto lines = read_log_lines(data / "logs" / "tallowbrook.log");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(" WARN  store " + (data / "phones.json").string() + " could not be read (") !=
                   std::string::npos &&
               line.find("; kept as phones.json.unreadable-") != std::string::npos;
    }));
}

TEST_F(PhonePanel, AccessOffTakesAwayOnlyOurServeSetup) {
    struct Case {
        std::string name;
        std::string target;
        bool removes;
    } cases[] = {
        {"ours", "http://127.0.0.1:8790", true},
        {"another port", "http://127.0.0.1:3000", false},
    };
    for (const auto& c : cases) {
        FakeTailscale own;
        own.set_scenario({{"serve", serve_forwarding_to(c.target)}});
        TempDir folder;
        std::vector<std::string> env = own.env();
        env.push_back("HOME=" + folder.path().string());
        env.push_back("TALLOWBROOK_DATA_DIR=" + (folder / "data").string());
        DriverProcess app(env);
        app.ready();
        app.ok("phone_enable", {{"on", false}});
        if (c.removes) {
            EXPECT_TRUE(logged_soon(folder / "data", "phone: Tailscale Serve setup removed (done)"))
                << c.name;
        } else {
            // The status look is the stand-in's only call.
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Nothing is logged when the setup is left alone, so the test waits for the first
            // recorded call and then 200 ms more, in which a wrong "off" call would show up.
            while (own.calls().empty() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        auto calls = own.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "serve --https=443 off"), c.removes ? 1 : 0)
            << c.name;
    }
}

TEST_F(PhonePanel, LinkSetsServeUpAndAdoptsTheAddressUnlessTyped) {
    // The warning goes to stderr beside the JSON on stdout; the link must come out ready all the
    // same.
    fake.set_scenario(
        {{"status",
          {{"stdout", {{"BackendState", "Running"}, {"Self", {{"DNSName", "box.tail1234.ts.net."}}}}},
           {"stderr", "Warning: client version differs from tailscaled\n"}}}});
    start();
    // Switching access on makes the gateway listen for real, so the port has to be one that
    // nothing else uses.
    uint16_t port = free_loopback_port();
    driver->ok("phone_set", {{"port", port}});
    driver->ok("phone_enable", {{"on", true}});
    Json linked = driver->ok("phone_link", {{"setup", true}});
    Json link = {{"state", "ready"}, {"address", box}, {"serve", "ours"},
                 {"other", nullptr}, {"url", nullptr}, {"problem", nullptr}};
    EXPECT_EQ(linked["link"], link);
    EXPECT_EQ(linked["address"], box);
    auto calls = fake.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "serve --bg " + std::to_string(port)), 1);
    EXPECT_TRUE(logged(data, "phone: Tailscale Serve now hands this computer's address to the gateway"));

    driver->ok("phone_set", {{"address", "typed.example"}});
    EXPECT_EQ(driver->ok("phone_link", {{"setup", true}})["address"], "https://typed.example");
}

TEST_F(PhonePanel, AddressTestAnswersFromHere) {
    start();
    EXPECT_EQ(driver->ok("phone_test")["text"], "There is no address yet. Switch Phone access on first.");
    // Without an address the answer comes before tailscale is run at all.
    EXPECT_TRUE(fake.calls().empty());
    uint16_t port = free_loopback_port();
    // The name stands for a Tailscale address but leads to loopback through the curl set up in
    // start(), so the test request reaches the gateway on this port.
    driver->ok("phone_set",
               {{"port", port}, {"address", "http://box.tail1234.ts.net:" + std::to_string(port)}});
    driver->ok("phone_enable", {{"on", true}});
    Json tested = driver->ok("phone_test");
    EXPECT_EQ(tested["ok"], true);
    EXPECT_EQ(
        tested["text"],
        "The address answers and reaches this Tallowbrook. A phone on your Tailscale network can open it.");
    EXPECT_TRUE(logged(data, "phone: the address was tested from here (it reaches this app)"));

    // The gateway answers there too, but no phone can open it.
    driver->ok("phone_set", {{"address", "http://127.0.0.1:" + std::to_string(port)}});
    tested = driver->ok("phone_test");
    EXPECT_EQ(tested["ok"], false);
    EXPECT_EQ(tested["text"], "This address leads to this computer itself, so no phone can open it: use the "
                              "address Tailscale gives (Advanced, Use Tailscale's).");
    EXPECT_TRUE(logged(data, "phone: the address was tested from here (it does not)"));
}
