// Remote Control state from a session's transcript: which lines start and end it, and the scan that
// reads only complete lines appended since the last call.
#include "sessions/remote.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string URL = "https://claude.ai/code/session_01AbC";

// As Claude Code 2.1.328 writes them.
std::string active_line(const std::string& timestamp = "2026-03-01T10:00:00.250Z") {
    // The line ends in a line feed because the scan takes only complete lines; the test that needs
    // an unfinished line cuts that byte off again.
    return R"({"parentUuid":null,"isSidechain":false,"type":"system","subtype":"bridge_status","content":"/remote-control is active · Continue here, on your phone, or at )" +
           URL + R"(","url":")" + URL + R"(","isMeta":false,"timestamp":")" + timestamp +
           R"(","uuid":"u1"})" + "\n";
}

std::string ended_line(const std::string& timestamp = "2026-03-01T10:05:00.000Z") {
    return R"({"type":"system","subtype":"informational","content":"Remote Control disconnected.","level":"info","timestamp":")" +
           timestamp + R"("})" + "\n";
}

// Comparing the dumped text checks every field at once, including a url that is null rather than
// absent. An empty optional is expected to come out as "null".
std::string state_text(const std::optional<RemoteControlState>& state) {
    return json_dump(remote_state_json(state));
}

// Binary append leaves the bytes as given, so the file size can be compared with the stored read
// offset. The stream closes on return, which puts the text in the file before the next scan.
void append(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

} // namespace

TEST(SessionRemote, WhichLinesCount) {
    struct Case {
        const char* what;
        std::string text;
        std::string state;
    } cases[] = {
        {"active", active_line(), R"({"active":true,"url":")" + URL + R"(","at_ms":1772359200250})"},
        {"ended, after active", active_line() + ended_line(),
         R"({"active":false,"url":null,"at_ms":1772359500000})"},
        {"active again, after ended", ended_line() + active_line(),
         R"({"active":true,"url":")" + URL + R"(","at_ms":1772359200250})"},
        {"ended needs a system line", R"({"type":"user","content":"Remote Control ended"})", "null"},
        {"active needs the subtype",
         R"({"type":"system","content":"/remote-control is active","timestamp":"2026-03-01T10:00:00Z"})",
         "null"},
        {"no subtype, but an ending word",
         R"({"type":"system","content":"/remote-control is active - Remote Control expired"})",
         R"({"active":false,"url":null,"at_ms":0})"},
        {"an active line without a url or time",
         R"({"type":"system","subtype":"bridge_status","content":"/remote-control is active","url":7})",
         R"({"active":true,"url":null,"at_ms":0})"},
        {"a blank between date and time",
         R"({"type":"system","content":"Remote Control stopped","timestamp":"2026-03-01 10:05:00+01:00"})",
         R"({"active":false,"url":null,"at_ms":1772355900000})"},
        {"words are exact", R"({"type":"system","content":"remote control Disconnected"})", "null"},
        {"not JSON", "Remote Control disconnected.\n{\"type\":\"system\",", "null"},
    };
    // Times become milliseconds since 1970 in UTC, and 0 when the line has none. "2026-03-01
    // 10:05:00+01:00" is 09:05 UTC and gives 1772355900000, an hour before the same clock time
    // with Z.
    for (const Case& c : cases)
        EXPECT_EQ(state_text(read_bridge_status(c.text)), c.state) << c.what;
}

TEST(SessionRemote, TheScanReadsOnlyCompleteNewLines) {
    TempDir home;
    fs::path projects = home / "projects";
    fs::path file = projects / "-p" / "s1.jsonl";
    // The same object goes into every call below, since it carries the read offset and the last
    // state from one scan to the next.
    RemoteStates states;
    EXPECT_EQ(state_text(session_remote(states, projects, "s1")), "null");
    // This has to be checked before the first states.entries["s1"] below, because operator[] would
    // itself create the entry.
    EXPECT_TRUE(states.entries.empty()) << "no entry without a transcript";

    write_text(file, R"({"type":"user","message":{"content":"hi"}})"
                     "\n");
    EXPECT_EQ(state_text(session_remote(states, projects, "s1")), "null");
    // The offset moves past lines that say nothing about Remote Control too, so they are not read
    // again.
    EXPECT_EQ(states.entries["s1"].read_offset, fs::file_size(file));

    std::string active = active_line();
    // All but the line feed is written, so the JSON is already whole and only the missing end of
    // line can hold the state back.
    append(file, active.substr(0, active.size() - 1));
    EXPECT_EQ(state_text(session_remote(states, projects, "s1")), "null")
        << "the last line waits for its line feed";
    append(file, "\n");
    EXPECT_TRUE(session_remote(states, projects, "s1")->active);
    // The offset had to stay at the start of the unfinished line; otherwise the lone line feed
    // would have been all that the next call read.
    EXPECT_EQ(states.entries["s1"].read_offset, fs::file_size(file));

    append(file, ended_line());
    EXPECT_EQ(state_text(session_remote(states, projects, "s1")),
              R"({"active":false,"url":null,"at_ms":1772359500000})");

    // Replaced by a shorter file: the remembered state goes and the scan starts again.
    write_text(file, active_line("2026-03-02T00:00:00Z"));
    EXPECT_EQ(session_remote(states, projects, "s1")->at_ms, 1772409600000u);
    // This file is shorter again and its one line carries no state, so a null answer shows that
    // the active state from before was dropped.
    write_text(file, "{}\n");
    EXPECT_EQ(state_text(session_remote(states, projects, "s1")), "null");
    EXPECT_EQ(state_text(session_remote(states, projects, "../s1")), "null");
}

TEST(SessionRemote, TheCommandFindsTheTranscriptInTheHomeFolder) {
    TempDir home;
    // The command is given only the session id, so the driver must find the project folder
    // "-home-u-p" by itself.
    write_text(home / ".claude" / "projects" / "-home-u-p" / "5f2c7a10-remote.jsonl", active_line());
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    EXPECT_EQ(driver.ok("session_remote", {{"session", "5f2c7a10-remote"}})["url"], URL);
    // An unknown session is a successful answer with a null result; ok() would record a failure
    // for an error answer.
    EXPECT_EQ(driver.ok("session_remote", {{"session", "missing"}}), nullptr);
    EXPECT_EQ(driver.finish(), 0);
}
