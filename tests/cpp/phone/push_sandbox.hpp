#pragma once

#include "push_service.hpp"
#include "support/scoped_env.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One call the stand-in curl (tests/fixtures/fake-curl) recorded.
struct CurlCall {
    std::vector<std::string> argv; // without the program
    std::string header;            // the file handed over with "-H @file", read during the run
    std::string header_mode;       // its mode, in octal
    std::string body;
};

// A PATH holding the stand-in curl and a folder for other stand-ins, a seal key of its own, and
// the application log in a temp folder.
class PushSandbox : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void set_path(const std::filesystem::path& only);
    // The machine's own curl in place of the stand-in, and a push service on 127.0.0.1 that it
    // reaches for `host`; curl also finds a configuration file of the user's own, which adds the
    // header "X-From-Curlrc: 1" to every request where curl reads it.
    std::unique_ptr<PushService> use_push_service(const std::string& host);
    // What the push service answers: for every address, or for those whose last part is `name`.
    void set_status(const std::string& printed, const std::string& name = "");
    size_t curl_calls() const;
    CurlCall curl_call(size_t index) const;
    // A stand-in `tailscale` that prints `status` on standard output and `warning` on standard
    // error, and counts its runs.
    void install_tailscale(const std::string& status, const std::string& warning = "");
    size_t tailscale_runs() const;
    std::vector<std::string> log_lines() const;
    bool logged(const std::string& line) const;

    TempDir temp;
    std::filesystem::path bin;

private:
    std::string saved_path_;
    ScopedEnv env_;
};
