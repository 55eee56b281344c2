#pragma once

#include "core/json.hpp"
#include "support/scoped_env.hpp"
#include "support/temp.hpp"

#include <filesystem>
#include <string>
#include <vector>

// A PATH folder of its own holding tests/fixtures/fake-tailscale as `tailscale`, with its scenario
// file and the record of its calls (see the fixture for the scenario's members).
class FakeTailscale {
public:
    explicit FakeTailscale(bool installed = true);

    void set_scenario(const Json& scenario);
    Json scenario() const; // as the stand-in left it (a set-up changes "serve")
    // Each call's arguments joined by blanks, in order.
    std::vector<std::string> calls() const;

    // Puts a real program of this machine (curl, for instance) into the PATH folder too.
    void add_program(const std::string& name);
    // The real curl, connecting to 127.0.0.1 whatever host it is asked (the port kept): a Tailscale
    // name of this computer reaches a server of the test.
    void add_curl_to_loopback();

    // PATH, FAKE_TAILSCALE_SCENARIO and FAKE_TAILSCALE_RECORD, for a child (tb-driver) ...
    std::vector<std::string> env() const;
    // ... or for this process, put back when the object goes.
    void apply_here();

    const std::filesystem::path& bin() const { return bin_; }

private:
    TempDir dir_;
    std::filesystem::path bin_;
    ScopedEnv env_here_;
};

// Serve's configuration when port 443 forwards to `target` ("http://127.0.0.1:8790").
Json serve_forwarding_to(const std::string& target, const std::string& host = "box.tail1234.ts.net");
