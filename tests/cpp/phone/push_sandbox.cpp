#include "push_sandbox.hpp"

#include "core/applog.hpp"
#include "core/process.hpp"
#include "support/driver.hpp"

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

void PushSandbox::SetUp() {
    // Copied into a string because the pointer from getenv may not survive the setenv calls that
    // follow.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    bin = temp / "bin";
    fs::create_directories(bin);
    fs::create_directories(temp / "empty-bin");
    set_path(source_dir() / "tests" / "fixtures" / "fake-curl");
    ::setenv("FAKE_CURL_DIR", (temp / "curl").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // log.
    ASSERT_TRUE(applog_open(temp / "log" / "tallowbrook.log"));
}

void PushSandbox::TearDown() {
    applog_close_for_test();
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("FAKE_CURL_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
}

// Replaces PATH as a whole, so programs installed on the machine are not found by name; only the
// given folder and bin are searched.
void PushSandbox::set_path(const fs::path& only) {
    ::setenv("PATH", (only.string() + ":" + bin.string()).c_str(), 1);
}

std::unique_ptr<PushService> PushSandbox::use_push_service(const std::string& host) {
    ::setenv("PATH", saved_path_.c_str(), 1);
    auto service = std::make_unique<PushService>(temp / "service", host);
    auto curl = find_executable("curl");
    EXPECT_TRUE(curl) << "curl is not on PATH";
    if (curl)
        fs::create_symlink(*curl, bin / "curl");
    set_path(temp / "empty-bin");
    // curl reads .curlrc from CURL_HOME, so this header in a request would reveal that the user's
    // own curl settings were applied.
    write_text(temp / "curl-home" / ".curlrc", "header = \"X-From-Curlrc: 1\"\n");
    env_.set("CURL_HOME", (temp / "curl-home").string());
    return service;
}

void PushSandbox::set_status(const std::string& printed, const std::string& name) {
    // Without a name the status applies in general; with "gone" it goes to "status.gone".
    write_text(temp / "curl" / (name.empty() ? "status" : "status." + name), printed);
}

size_t PushSandbox::curl_calls() const {
    fs::path calls = temp / "curl" / "calls";
    if (!fs::exists(calls))
        return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(calls), fs::directory_iterator()));
}

CurlCall PushSandbox::curl_call(size_t index) const {
    fs::path call = temp / "curl" / "calls" / std::to_string(index);
    CurlCall out;
    std::string argv = read_text(call / "argv");
    // Each argument ends with a zero byte, so "a", zero, "b", zero gives two entries. Empty
    // arguments are kept, and anything after the last zero is dropped.
    for (size_t start = 0, end; (end = argv.find('\0', start)) != std::string::npos; start = end + 1)
        out.argv.push_back(argv.substr(start, end - start));
    if (fs::exists(call / "header"))
        out.header = read_text(call / "header");
    if (fs::exists(call / "header_mode"))
        out.header_mode = read_text(call / "header_mode").substr(0, 3);
    out.body = read_text(call / "body");
    return out;
}

void PushSandbox::install_tailscale(const std::string& status, const std::string& warning) {
    write_text(temp / "tailscale.json", status);
    write_text(temp / "tailscale.warning", warning);
    fs::path program = bin / "tailscale";
    // The script adds one line to tailscale.runs per start, then prints the status to standard
    // output and the warning to the error stream. cat is called by its full path because the
    // sandbox's PATH does not include the system folders.
    write_text(program, "#!/bin/sh\necho \"$*\" >> \"" + (temp / "tailscale.runs").string() +
                            "\"\n/bin/cat \"" + (temp / "tailscale.json").string() + "\"\n/bin/cat \"" +
                            (temp / "tailscale.warning").string() + "\" >&2\n");
    fs::permissions(program, fs::perms::owner_all);
}

size_t PushSandbox::tailscale_runs() const {
    fs::path runs = temp / "tailscale.runs";
    if (!fs::exists(runs))
        return 0;
    std::string text = read_text(runs);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> PushSandbox::log_lines() const {
    return read_log_lines(temp / "log" / "tallowbrook.log");
}

bool PushSandbox::logged(const std::string& line) const {
    auto lines = log_lines();
    // Compares only the end of each line, so whatever the log puts before the level is ignored,
    // while the message must match through to its last character.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& seen) { return seen.ends_with(line); });
}
