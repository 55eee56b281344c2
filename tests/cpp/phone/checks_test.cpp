// The rules that decide which requests and files the gateway serves: the address form, the Host and
// Origin tests, the file filter, the computer's name; the broadcast ring's lag and its chunks' pool.
#include "core/http_server.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/gateway/gateway_routes.hpp"
#include "phone/mirror/broadcast.hpp"
#include "phone/mirror/chunk_pool.hpp"
#include "phone/pairing/address.hpp"
#include "phone/shared/host.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HttpsAddressNormalize, KeepsSchemeHostAndPortOrRefuses) {
    struct Case {
        std::string given, usable;
    } cases[] = {
        {"  https://pc.tail.ts.net///  ", "https://pc.tail.ts.net"},
        {"pc.tail.ts.net", "https://pc.tail.ts.net"},
        {"http://pc:8080/path?q=1#f", "http://pc:8080"},
        {"https://pc.tail.ts.net:443", "https://pc.tail.ts.net"},
        {"http://pc:80", "http://pc"},
        {"http://pc:443", "http://pc:443"},
        {"https://pc:+8443", "https://pc:+8443"},
        {"HTTPS://pc", ""},
        {"ftp://pc", ""},
        {"https://p_c", ""},
        {"https://pc:65536", ""},
        {"https://pc:", ""},
        {"https://pc:-1", ""},
        {"https://[::1]:8790", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(https_address_normalize(c.given), c.usable) << c.given;
}

struct HostTest : ::testing::Test {
    TempDir dir;
    GatewayContext context;
    void SetUp() override {
        context.shared = std::make_shared<GatewayShared>(dir.path());
        context.port = 8790;
    }
    void address(const std::string& text) {
        // As a file holds it: not normalised.
        write_text(dir / "phones.json", "{\"address\":\"" + text + "\"}");
        context.shared = std::make_shared<GatewayShared>(dir.path());
    }
};

TEST_F(HostTest, LocalNamesNeedTheirPortAndTheTailnetNameIsTheAddressWithoutScheme) {
    address("https://PC.tail.ts.net:443");
    struct Case {
        std::string host;
        bool allowed;
    } cases[] = {
        {"LOCALHOST:8790 ", true},      {"127.0.0.1:8790", true},     {"[::1]:8790", true},
        {"pc.TAIL.ts.net", true},       {"localhost", false},         {"127.0.0.1", false},
        {"localhost:8791", false},      {"evil.example:8790", false}, {"", false},
        {"pc.tail.ts.net:8790", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gateway_host_allowed(context, c.host), c.allowed) << c.host;
}

TEST_F(HostTest, WithoutAnAddressOnlyLocalNamesPass) {
    EXPECT_TRUE(gateway_host_allowed(context, "localhost:8790"));
    EXPECT_FALSE(gateway_host_allowed(context, "pc.tail.ts.net"));
    EXPECT_FALSE(gateway_host_allowed(context, "://"));
}

TEST_F(HostTest, OriginsAreJudgedByTheirHostPart) {
    address("https://pc.tail.ts.net");
    struct Case {
        std::optional<std::string> origin;
        bool allowed;
    } cases[] = {
        {"https://pc.tail.ts.net", true}, {"http://127.0.0.1:8790", true}, {"null", false},
        {"http://127.0.0.1:8791", false}, {std::nullopt, false},           {"https://evil.example", false},
    };
    for (const auto& c : cases) {
        HttpHead head;
        if (c.origin)
            head.headers.emplace_back("origin", *c.origin);
        EXPECT_EQ(gateway_origin_allowed(context, head), c.allowed) << c.origin.value_or("(none)");
    }
}

TEST(PhoneAssets, OnlyThePhoneAppsFilesAndPagesOnlyUnderTheirHtmlNames) {
    std::vector<std::string> asked;
    auto lookup = [&](std::string_view path) -> std::optional<PhoneAsset> {
        asked.emplace_back(path);
        if (path == "/phone.html" || path == "/phone/" || path == "/assets/missing.css")
            return PhoneAsset{"<html>", "text/html; charset=utf-8"};
        if (path == "/phone/manifest.webmanifest")
            return PhoneAsset{"{}", "application/manifest+json"};
        if (path == "/assets/app.js")
            return PhoneAsset{"js", "text/javascript"};
        return std::nullopt;
    };
    struct Case {
        std::string path;
        bool found;
    } cases[] = {
        {"phone.html", true},
        {"assets/app.js", true},
        {"phone/manifest.webmanifest", true},
        {"phone/", false},
        {"assets/missing.css", false},
        {"phone", false},
        {"index.html", false},
        {"", false},
        {"assets", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phone_asset(c.path, lookup).has_value(), c.found) << c.path;
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/index.html"), 0);
}

TEST(ComputerName, ComesFromTheFirstSourceThatHoldsOne) {
    struct Case {
        const char* computername;
        const char* hostname;
        std::string system, name;
    } cases[] = {
        {"BOX", "other", "sys", "BOX"},
        {"   ", "other", "sys", "sys"}, // HOSTNAME is not read when COMPUTERNAME is set
        {nullptr, "host-1", "sys", "host-1"},
        {nullptr, nullptr, " sys\n", "sys"},
        {nullptr, nullptr, "", "this computer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pick_computer_name(c.computername, c.hostname, c.system), c.name);
    std::string long_name;
    for (int i = 0; i < 70; i++)
        long_name += "\xc3\xa9";
    EXPECT_EQ(pick_computer_name(long_name.c_str(), nullptr, ""), long_name.substr(0, 120));
}

TEST(Broadcast, ALaggingReceiverSkipsToTheOldestKeptItemAndLearnsHowManyItMissed) {
    BroadcastChannel channel(4);
    channel.send(GatewayMessage::text("lost, nobody listens"));
    int wakes = 0;
    auto receiver = channel.subscribe([&] { wakes++; });
    EXPECT_EQ(channel.receiver_count(), 1u);
    EXPECT_FALSE(receiver->try_receive());
    for (int i = 0; i < 6; i++)
        channel.send(GatewayMessage::text(std::to_string(i)));
    EXPECT_EQ(wakes, 6);
    auto first = receiver->try_receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->missed, 2u);
    EXPECT_EQ(*receiver->try_receive()->message->data, "2");
    receiver.reset();
    EXPECT_EQ(channel.receiver_count(), 0u);
}

// Console output is sent paced: a reader half the ring behind holds the sender until every reader
// is within a quarter again; one that takes nothing for a while holds nobody.
TEST(Broadcast, PacedSendsHoldWhileAReaderThatReadsIsFarBehind) {
    using Clock = BroadcastChannel::Clock;
    BroadcastChannel channel(8); // holds at 4 behind, resumes at 2
    auto reader = channel.subscribe([] {});
    int resumed = 0;
    auto send = [&](Clock::time_point now = Clock::now()) {
        return channel.send_paced(
            GatewayMessage::text("x"), [&] { resumed++; }, now);
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(send());
    auto held = send();
    ASSERT_TRUE(held);
    EXPECT_LE(*held, Clock::now() + BroadcastChannel::stall_limit);
    reader->try_receive();
    EXPECT_EQ(resumed, 0) << "still 3 behind";
    reader->try_receive();
    EXPECT_EQ(resumed, 1) << "2 behind: the sender goes on";
    reader->try_receive();
    EXPECT_EQ(resumed, 1);

    // A reader that has taken nothing for the stall limit holds nobody, and falls behind.
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(send(Clock::now() + BroadcastChannel::stall_limit));
    EXPECT_EQ(reader->try_receive()->missed, 1u);
    while (reader->try_receive()) {
    }

    // Once it reads again it counts again.
    for (int i = 0; i < 3; ++i)
        send();
    EXPECT_TRUE(send());

    // A reader that goes away resumes what it held.
    int before = resumed;
    reader.reset();
    EXPECT_EQ(resumed, before + 1);
    EXPECT_FALSE(send()) << "nobody listens";
}

// A chunk's buffer comes back only once its last holder let go; the pool keeps a bounded number,
// and a chunk that outlives its pool is simply freed.
TEST(ChunkPool, TakesABufferBackFromItsLastHolderAndKeepsFewSpares) {
    auto pool = ChunkPool::make();
    auto chunk = pool->copy("output");
    auto socket_copy = chunk;
    const std::string* buffer = chunk.get();
    chunk.reset();
    EXPECT_EQ(pool->spare_count(), 0u) << "a socket still sends it";
    socket_copy.reset();
    EXPECT_EQ(pool->spare_count(), 1u);
    auto again = pool->copy("more");
    EXPECT_EQ(again.get(), buffer);
    EXPECT_EQ(*again, "more");

    std::vector<std::shared_ptr<const std::string>> many;
    for (size_t i = 0; i < ChunkPool::spares_kept + 10; ++i)
        many.push_back(pool->copy(std::to_string(i)));
    many.clear();
    EXPECT_EQ(pool->spare_count(), ChunkPool::spares_kept);

    pool.reset();
    again.reset(); // outlived its pool: freed, which the sanitizer build checks
}

} // namespace
