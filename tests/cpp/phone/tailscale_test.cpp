/*
 * Checks how an address is normalized, how the tailscale program's output becomes a TailscaleLink,
 * and when Serve is set up or removed. The tests that run the program put a FakeTailscale in its
 * place: apply_here() comes first, set_scenario() then decides what each command prints, and
 * calls() gives the command lines in order. Tests that care about the log open one of their own
 * through LogFile. Port 8790 is the gateway's throughout, so a handler that forwards there counts
 * as "ours".
 */
#include "core/applog.hpp"
#include "core/text.hpp"
#include "phone/pairing/address.hpp"
#include "phone/tailscale/tailscale.hpp"
#include "support/fake_tailscale.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

// The address expected from the DNS name "box.tail1234.ts.net.": the scheme is added and the final
// dot dropped.
const std::string box = "https://box.tail1234.ts.net";

// A scenario entry for the status command: a running Tailscale whose own machine has this name.
// The stdout part is a JSON document, and some cases take it out to pair it with a warning on
// stderr.
Json running_as(const std::string& dns_name) {
    return {{"stdout", {{"BackendState", "Running"}, {"Self", {{"DNSName", dns_name}}}}}};
}

// The application log of one test, in its own folder.
class LogFile {
public:
    // The folder is a member, so it exists before the log opens in it.
    LogFile() { EXPECT_TRUE(applog_open(dir_ / "test.log")); }
    // The log is closed before the member folder goes away, and the next LogFile can open its own.
    ~LogFile() { applog_close_for_test(); }
    // "INFO message": each line without its time stamp, the level unpadded.
    std::vector<std::string> lines() const {
        // A line in which no level is found is left out of the result.
        std::vector<std::string> messages;
        for (const auto& line : read_log_lines(dir_ / "test.log"))
            for (std::string level : {"INFO", "WARN", "ERROR"})
                if (size_t at = line.find(" " + pad_right(level, 5) + " "); at != std::string::npos) {
                    // The match covers a space, the level padded to five and another space, seven
                    // characters in all: " INFO  phone: x" leaves "phone: x", which becomes "INFO
                    // phone: x".
                    messages.push_back(level + " " + line.substr(at + 7));
                    break;
                }
        return messages;
    }

private:
    TempDir dir_;
};

} // namespace

// What is left is scheme, host and port; path, query and fragment go, and a bare host gets https.
// A default port is dropped only with its own scheme, so http with 443 keeps it. "+8080" passes
// and stays as written, while 65536, one above the highest port, is refused. A refusal is an empty
// string, and so is the answer to blanks.
TEST(HttpsAddress, Normalize) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  box.tail1234.ts.net//  ", box},
        {"http://box.ts.net:8080/path?q=1#f", "http://box.ts.net:8080"},
        {"https://box.ts.net:+8080", "https://box.ts.net:+8080"},
        {"https://box.ts.net:443/", "https://box.ts.net"}, // a browser's Host has no default port
        {"http://box.ts.net:80", "http://box.ts.net"},
        {"http://box.ts.net:443", "http://box.ts.net:443"},
        {"HTTPS://box.ts.net", ""},
        {"ftp://box.ts.net", ""},
        {"https://bad_name.ts.net", ""},
        {"https://box.ts.net:65536", ""},
        {"https://box.ts.net:", ""},
        {"https://box.ts.net:-1", ""},
        {"https://[::1]:8790", ""},
        {"not a host!", ""},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(https_address_normalize(c.in), c.out) << c.in;
}

// The outcome is "ours", "other" with a description of what is served, or "none". Entries are
// taken in document order: those not on 443 are passed over, and so is one on 443 without a
// handler, but the first real handler there ends the search even when a later one forwards to the
// gateway.
TEST(ServeReading, FirstPort443HandlerDecides) {
    // Builds the text that "serve status --json" would print, with these entries under "Web".
    auto web = [](Json entries) { return json_dump({{"Web", std::move(entries)}}); };
    // One entry that serves the root path only, by proxy, folder or fixed text.
    auto handler = [](Json root) { return Json{{"Handlers", {{"/", std::move(root)}}}}; };
    // The address part has 19 characters, so the whole has 100; the description keeps 80, which is
    // the address and 61 of the x's.
    std::string long_target = "http://127.0.0.1:9/" + std::string(81, 'x');
    struct Case {
        std::string name, output, serve;
        std::optional<std::string> other;
    } cases[] = {
        {"ours", web({{"a:443", handler({{"Proxy", "http://127.0.0.1:8790/"}})}}), "ours", std::nullopt},
        {"localhost", web({{"a:443", handler({{"Proxy", "http://localhost:8790"}})}}), "ours", std::nullopt},
        {"bare", web({{"a:443", handler({{"Proxy", "127.0.0.1:8790"}})}}), "ours", std::nullopt},
        {"other port", web({{"a:443", handler({{"Proxy", "http://127.0.0.1:3000"}})}}), "other",
         "http://127.0.0.1:3000"},
        {"path", web({{"a:443", handler({{"Path", "/srv/www"}})}}), "other", "/srv/www"},
        {"text", web({{"a:443", handler({{"Text", "hi"}})}}), "other", "a fixed text"},
        {"other key first",
         web({{"a:8443", handler({{"Proxy", "http://127.0.0.1:1"}})},
              {"a:443", handler({{"Proxy", "http://127.0.0.1:8790"}})}}),
         "ours", std::nullopt},
        {"443 without handler skipped",
         web({{"a:443", {{"Handlers", Json::object()}}}, {"b:443", handler({{"Path", "/x"}})}}), "other",
         "/x"},
        {"second handler ignored",
         web({{"a:443", handler({{"Path", "/x"}})},
              {"b:443", handler({{"Proxy", "http://127.0.0.1:8790"}})}}),
         "other", "/x"},
        {"80 characters kept", web({{"a:443", handler({{"Proxy", long_target}})}}), "other",
         long_target.substr(0, 80)},
        {"no Web", "{}", "none", std::nullopt},
        {"not JSON", "serve: not running", "none", std::nullopt},
    };
    // The second argument is the gateway's port: it is what makes 8790 "ours" and 3000 "other".
    for (const auto& c : cases) {
        ServeReading reading = read_serve_status(c.output, 8790);
        EXPECT_EQ(reading.serve, c.serve) << c.name;
        EXPECT_EQ(reading.other, c.other) << c.name;
    }
}

// A running Tailscale is "ready" only with a usable DNS name; "box", "..." and a name with an
// underscore all give "stopped". Both NeedsLogin and NeedsMachineAuth give "signin". The sign-in
// address is passed on only when it is https, and also while Tailscale is still starting.
TEST(TailscaleStatus, StatesFromTheStatusDocument) {
    FakeTailscale fake;
    fake.apply_here();
    // The machine already has a valid DNS name here, yet no address may be reported until the
    // sign-in is done.
    Json needs_login = {{"stdout",
                         {{"BackendState", "NeedsLogin"},
                          {"AuthURL", "https://login.tailscale.com/a/123"},
                          {"Self", {{"DNSName", "box.tail1234.ts.net."}}}}}};
    struct Case {
        std::string name;
        Json status;
        std::string state;
        std::optional<std::string> address, url;
    } cases[] = {
        {"running", running_as("box.tail1234.ts.net."), "ready", box, std::nullopt},
        {"warning on stderr",
         {{"stdout", running_as("box.tail1234.ts.net")["stdout"]},
          {"stderr", "Warning: client version \"1.2\" != tailscaled server version \"1.4\"\n"}},
         "ready",
         box,
         std::nullopt},
        {"name without a dot", running_as("box"), "stopped", std::nullopt, std::nullopt},
        {"name of dots", running_as("..."), "stopped", std::nullopt, std::nullopt},
        {"underscore", running_as("my_box.ts.net"), "stopped", std::nullopt, std::nullopt},
        {"sign-in", needs_login, "signin", std::nullopt, "https://login.tailscale.com/a/123"},
        {"sign-in over http",
         {{"stdout", {{"BackendState", "NeedsMachineAuth"}, {"AuthURL", "http://login.example/a"}}}},
         "signin",
         std::nullopt,
         std::nullopt},
        {"starting",
         {{"stdout", {{"BackendState", "Starting"}, {"AuthURL", "https://login.tailscale.com/a/9"}}}},
         "stopped",
         std::nullopt,
         "https://login.tailscale.com/a/9"},
        {"not JSON",
         {{"stdout", "failed to connect to local tailscaled"}, {"code", 1}},
         "stopped",
         std::nullopt,
         std::nullopt},
        {"text after the document", {{"stdout", "{} {}"}}, "stopped", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Only the status command is given here; no case sets up Serve, which is why "none" is
        // expected even for the ready ones.
        fake.set_scenario({{"status", c.status}});
        TailscaleLink link = tailscale_status(8790);
        EXPECT_EQ(link.state, c.state) << c.name;
        EXPECT_EQ(link.address, c.address) << c.name;
        EXPECT_EQ(link.url, c.url) << c.name;
        EXPECT_EQ(link.serve, "none") << c.name;
        EXPECT_EQ(link.problem, std::nullopt) << c.name;
    }
    // Serve is only read when Tailscale is ready.
    auto calls = fake.calls();
    // Two of the ten cases are ready, and the calls add up over all scenarios.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "serve status --json"), 2);
}

// Even with set-up allowed and the gateway running, a missing program gives the state "missing"
// and no problem. The fake is made with false, so there is no program to find.
TEST(TailscaleStatus, MissingProgramRunsNothing) {
    FakeTailscale fake(false);
    fake.apply_here();
    EXPECT_EQ(locate_tailscale(), std::nullopt);
    EXPECT_EQ(tailscale_status_document(), std::nullopt);
    TailscaleLink link = tailscale_serve_setup(8790, true, true);
    EXPECT_EQ(json_dump(tailscale_link_json(link)),
              R"({"state":"missing","address":null,"serve":"none","other":null,"url":null,"problem":null})");
    // Removal has to return quietly too when there is no program to ask.
    remove_tailscale_serve(8790);
}

// A warning on stderr must not end up in the text that is parsed, or the document would be lost.
TEST(TailscaleStatus, DocumentForOtherReadersIgnoresStandardError) {
    FakeTailscale fake;
    fake.apply_here();
    fake.set_scenario({{"status",
                        {{"stdout", {{"BackendState", "Running"}, {"Peer", Json::object()}}},
                         {"stderr", "Warning: version mismatch\n"}}}});
    auto document = tailscale_status_document();
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["BackendState"], "Running");
    // A valid value followed by other text is no document, so nothing is returned instead of the
    // part that parsed.
    fake.set_scenario({{"status", {{"stdout", "[1] trailing"}}}});
    EXPECT_EQ(tailscale_status_document(), std::nullopt);
}

// Each case lacks one condition: permission, a running gateway, or a free port 443. A port that
// serves something else is reported and left as it is, and one that is already ours needs no
// second set-up.
TEST(ServeSetup, SetsUpOnlyWhenAllowedRunningReadyAndFree) {
    FakeTailscale fake;
    fake.apply_here();
    LogFile log;
    struct Case {
        std::string name;
        bool setup, running;
        Json serve;
        std::string expect_serve;
    } cases[] = {
        {"not allowed", false, true, Json::object(), "none"},
        {"gateway stopped", true, false, Json::object(), "none"},
        {"served elsewhere", true, true, serve_forwarding_to("http://127.0.0.1:3000"), "other"},
        {"already ours", true, true, serve_forwarding_to("http://127.0.0.1:8790"), "ours"},
    };
    for (const auto& c : cases) {
        fake.set_scenario({{"serve", c.serve}});
        EXPECT_EQ(tailscale_serve_setup(8790, c.setup, c.running).serve, c.expect_serve) << c.name;
    }
    // The calls of all four cases are searched together; "--bg" appears only in the command that
    // sets Serve up.
    for (const auto& call : fake.calls())
        EXPECT_EQ(call.find("--bg"), std::string::npos) << call;
    // Nothing was changed, so nothing is logged, not even for the port served elsewhere.
    EXPECT_TRUE(log.lines().empty());
}

// The scenario says nothing about Serve, so port 443 starts out free and the set-up command is
// what makes it ours.
TEST(ServeSetup, TakesTheFreePortWithAWarningOnStderr) {
    FakeTailscale fake;
    fake.apply_here();
    LogFile log;
    fake.set_scenario({{"status",
                        {{"stdout", running_as("box.tail1234.ts.net.")["stdout"]},
                         {"stderr", "Warning: client version mismatch\n"}}}});
    TailscaleLink link = tailscale_serve_setup(8790, true, true);
    EXPECT_EQ(
        json_dump(tailscale_link_json(link)),
        R"({"state":"ready","address":"https://box.tail1234.ts.net","serve":"ours","other":null,"url":null,"problem":null})");
    // The order matters: both readings come before the set-up, to see that Tailscale is ready and
    // the port free, and both are made again after it, so the link describes what Tailscale now
    // has.
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{"status --json", "serve status --json", "serve --bg 8790",
                                        "status --json", "serve status --json"}));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "INFO phone: Tailscale Serve now hands this computer's address to the gateway"});
}

// The refusal's text is reduced to one word: "https" when the tailnet lacks Serve or certificates,
// "rights" when access is denied or an operator is needed, and "failed" for all else, including no
// text. An address in the text is passed on without the punctuation behind it: "n1).", as printed,
// ends as "n1".
TEST(ServeSetup, ProblemWordsFromTheRefusal) {
    FakeTailscale fake;
    fake.apply_here();
    struct Case {
        std::string output;
        std::string problem;
        std::optional<std::string> url;
    } cases[] = {
        {"Serve is not enabled on your tailnet.\nTo enable, visit:\n\n  "
         "https://login.tailscale.com/f/serve?node=n1).\n",
         "https", "https://login.tailscale.com/f/serve?node=n1"},
        {"error: Serve is not enabled on your tailnet", "https", std::nullopt},
        {"HTTPS certificates: please Enable them in the admin console", "https", std::nullopt},
        {"Access denied: serve config denied", "rights", std::nullopt},
        {"run with sudo, or use tailscale set --operator", "rights", std::nullopt},
        {"", "failed", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new log for each case, so that exactly one warning is expected each time.
        LogFile log;
        fake.set_scenario({{"serve_bg", {{"stderr", c.output}, {"stdout", ""}, {"code", 1}}}});
        TailscaleLink link = tailscale_serve_setup(8790, true, true);
        // A failed set-up does not change the state: Tailscale itself still runs and only Serve is
        // missing.
        EXPECT_EQ(link.state, "ready") << c.output;
        EXPECT_EQ(link.serve, "none") << c.output;
        EXPECT_EQ(link.problem, c.problem) << c.output;
        EXPECT_EQ(link.url, c.url) << c.output;
        EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN phone: Tailscale Serve could not be set up (" +
                                                        c.problem + ", ended well: false)"})
            << c.output;
    }
}

// What Tailscale has in the end decides, not how the command ended: the command is stopped before
// it finishes, but port 443 forwards here, so there is no problem to report.
TEST(ServeSetup, ASetupCutShortThatTailscaleTookCountsAsOurs) {
    FakeTailscale fake;
    fake.apply_here();
    LogFile log;
    // The command would run for 30 seconds and takes the set-up all the same.
    fake.set_scenario({{"serve_bg", {{"sleep", 30}, {"takes", true}}}});
    auto start = std::chrono::steady_clock::now();
    TailscaleLink link = tailscale_serve_setup(8790, true, true);
    // Less than the 30 seconds of sleep, so this holds only if the wait was given up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    EXPECT_EQ(link.serve, "ours");
    EXPECT_EQ(link.problem, std::nullopt);
    // Just the one line; a warning about the stopped command would make it two.
    EXPECT_EQ(log.lines().size(), 1u);
}

// The port is looked at before anything is switched off, so a setup that forwards to 8791 stays.
// When the command fails it is not repeated, and the log says that it did not confirm.
TEST(ServeRemoval, OnlyWhenPort443StillForwardsHere) {
    struct Case {
        std::string name;
        Json scenario;
        std::vector<std::string> lines;
        bool removes;
    } cases[] = {
        {"ours",
         {{"serve", serve_forwarding_to("http://127.0.0.1:8790")}},
         {"INFO phone: Tailscale Serve setup removed (done)"},
         true},
        {"ours, refused",
         {{"serve", serve_forwarding_to("http://127.0.0.1:8790")}, {"serve_off", {{"code", 1}}}},
         {"INFO phone: Tailscale Serve setup removed (it did not confirm)"},
         true},
        {"another port", {{"serve", serve_forwarding_to("http://127.0.0.1:8791")}}, {}, false},
        {"nothing served", Json::object(), {}, false},
    };
    for (const auto& c : cases) {
        LogFile log;
        // A new fake for each case, so the calls counted below are this case's alone.
        FakeTailscale fresh;
        fresh.apply_here();
        fresh.set_scenario(c.scenario);
        remove_tailscale_serve(8790);
        auto calls = fresh.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "serve --https=443 off"), c.removes ? 1 : 0)
            << c.name;
        EXPECT_EQ(log.lines(), c.lines) << c.name;
    }
}
