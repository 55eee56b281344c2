// The usage rescans of the real program: the first one at start-up (the cache file it writes and
// rebuilds) and the one after every "Stop" that `tallowbrook --hook` hands to the hook server.
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"
#include "transcripts/usage_cache.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Names the transcript file, and is the session the cache entry has to show.
const char* session_id = "951b67c9-a865-4cf7-93f0-ac8ac30cbe7a";

// An assistant record of today with `input` input tokens.
std::string reply(const std::string& id, uint64_t input) {
    // The newline ends the record; a transcript holds one record to a line.
    return json_dump(
               Json{{"type", "assistant"},
                    {"timestamp", utc_rfc3339(now_ms() - 60'000)},
                    {"message",
                     {{"id", id}, {"model", "claude-haiku-4-5"}, {"usage", {{"input_tokens", input}}}}}}) +
           "\n";
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next step. Appending leaves the part already read in place, and a saved offset stays valid.
void append(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

// Each test gets its own home with a copy of the recorded transcript in it, so tests can append to
// the transcript and restart the program without touching each other.
class UsageRescans : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(transcript, read_text(source_dir() / "tests/cpp/transcripts/data/recorded-session.jsonl"));
    }

    // Uses the same home and data folder each time, so a second start in one test finds the cache
    // the first one left.
    std::unique_ptr<DriverProcess> start() {
        auto driver = std::make_unique<DriverProcess>(std::vector<std::string>{
            "HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()});
        driver->ready();
        return driver;
    }

    // Pipes the recorded "Stop" event into the real hook client, as Claude Code does, and waits for it.
    void hook_stop() {
        std::string events = read_text(source_dir() / "tests/fixtures/hooks/hook-events.jsonl");
        std::string stop;
        // The search is for the exact text, the space after the colon included. There is no break,
        // so the last match is the one sent.
        for (const auto& line : split(events, '\n'))
            if (line.find(R"("hook_event_name": "Stop")") != std::string::npos)
                stop = line;
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_FALSE(stop.empty());
        // If the client ended before reading its input, the write would kill the test process by
        // SIGPIPE. Ignored, it makes the write fail and the check below report it.
        std::signal(SIGPIPE, SIG_IGN);
        SpawnOptions options;
        options.argv = {(build_dir() / "tallowbrook").string(), "--hook"};
        options.env = current_environment();
        // The client gets the same home and data folder as the running program, which is how its
        // event arrives there and not at another instance.
        env_set(*options.env, "HOME", home.path().string());
        env_set(*options.env, "TALLOWBROOK_DATA_DIR", data.string());
        options.stdin_pipe = true;
        auto child = spawn_process(options);
        ASSERT_TRUE(child) << child.error();
        EXPECT_EQ(::write(child->in.get(), stop.data(), stop.size()), static_cast<ssize_t>(stop.size()));
        // Closing the pipe ends the client's input. It has to come before the wait, or a client
        // that reads to the end of its input would not finish.
        child->in.reset();
        // The client has ended at this point, but the rescan may still be running, so tests wait
        // for the event before they read the cache.
        EXPECT_EQ(wait_process(child->pid).code, 0);
    }

    // A file put in the place of another has a different inode number, so an equal number means
    // the cache file was not replaced.
    ino_t cache_inode() {
        struct stat info {};
        EXPECT_EQ(::stat((data / "usage-cache.json").c_str(), &info), 0);
        return info.st_ino;
    }

    // The cache as the next start reads it: the file and the journal of changes saved after it.
    Json cache() { return Json::parse(usage_cache_text(usage_cache_read(data / "usage-cache.json"))); }
    // Reads the disk anew on each call, so a value to compare with later has to be kept in a
    // variable first.
    Json entry() { return cache()["files"][transcript.string()]; }

    // Declared first because data and transcript are built from it, and members are initialised in
    // the order of declaration.
    TempDir home;
    fs::path data = home / "data";
    fs::path transcript =
        home / ".claude" / "projects" / "-home-user-proj" / (std::string(session_id) + ".jsonl");
};

TEST_F(UsageRescans, FirstRescanWritesTheCacheThenReadsOnlyWhatIsNew) {
    {
        // The inner scope ends the program before the cache file is looked at.
        auto driver = start();
        auto event = driver->wait_event("usage-update");
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, Json::object());
        EXPECT_EQ(driver->finish(), 0);
    }
    // Reads the file itself and not through cache(), as its exact text and key order are checked.
    // No space or line break may occur in it at all, not even within a path.
    std::string text = read_text(data / "usage-cache.json");
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos); // compact
    Json saved = Json::parse(text);
    std::vector<std::string> top;
    for (auto& [key, value] : saved.items())
        top.push_back(key);
    EXPECT_EQ(top, (std::vector<std::string>{"version", "files", "agents"}));
    EXPECT_EQ(saved["version"], 2);
    ASSERT_EQ(saved["files"].size(), 1u);
    Json first_entry = entry();
    std::vector<std::string> keys;
    for (auto& [key, value] : first_entry.items())
        keys.push_back(key);
    // The list is exact and in order, so a field added to the entry, taken out or moved has to be
    // changed here too.
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "size",       "mtime_ms",   "offset",         "session", "cwd",      "days",
                  "tally_base", "tally_last", "has_tally",      "last_id", "last_day", "last_tokens",
                  "last_est",   "messages",   "first_ms",       "last_ms", "tally_ms", "untallied_until_ms",
                  "ctx_tokens", "model",      "unknown_models", "zone"}));
    EXPECT_EQ(entry()["session"], session_id);
    // The offset is the full size of the file: the first scan read the transcript to its end.
    EXPECT_EQ(entry()["offset"], fs::file_size(transcript));
    EXPECT_EQ(entry()["tally_last"], 0.01485);
    EXPECT_EQ(entry()["unknown_models"], Json::array({"claude-sonnet-4-5"}));

    // One more line: the next start reads on from the offset.
    uint64_t offset = entry()["offset"];
    std::ofstream(transcript, std::ios::app) << R"({"type":"cost-state","totalCostUSD":0.02})"
                                             << "\n";
    {
        auto driver = start();
        EXPECT_TRUE(driver->wait_event("usage-update"));
        EXPECT_EQ(driver->finish(), 0);
    }
    EXPECT_GT(entry()["offset"].get<uint64_t>(), offset);
    // The newest total replaces the one before it. Added up, it would be 0.01485 + 0.02 = 0.03485.
    EXPECT_EQ(entry()["tally_last"], 0.02);

    // Nothing new: no event and the file is left alone.
    struct stat before {};
    ::stat((data / "usage-cache.json").c_str(), &before);
    {
        auto driver = start();
        // That no event comes can be shown only by waiting for a while, here 1.5 seconds.
        EXPECT_FALSE(driver->wait_event("usage-update", std::chrono::milliseconds(1500)));
        EXPECT_EQ(driver->finish(), 0);
    }
    struct stat after {};
    ::stat((data / "usage-cache.json").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// The old cache names a transcript that does not exist, once under version 1 and once with the
// version key given twice. In both rounds the program has to start, report a change and write a
// cache of version 2.
TEST_F(UsageRescans, AnOldOrAmbiguousCacheIsRebuilt) {
    const std::string stale_entry =
        R"("/gone.jsonl":{"size":1,"mtime_ms":1,"offset":1,"session":"x","cwd":"","days":{},"tally_base":0.0,)"
        R"("tally_last":0.0,"has_tally":false,"last_id":"","last_day":"","last_tokens":{"input":0,"output":0,)"
        R"("cache_read":0,"cache_write":0},"last_est":0.0,"messages":0,"first_ms":0,"last_ms":0,"tally_ms":0,)"
        R"("untallied_until_ms":0,"ctx_tokens":0,"model":"","unknown_models":[]})";
    // The added braces close the files object and the whole document.
    for (std::string old : {R"({"version":1,"files":{)" + stale_entry + "}}",
                            R"({"version":2,"version":2,"files":{)" + stale_entry + "}}"}) {
        // Written while no program is running, over the cache of the round before.
        write_text(data / "usage-cache.json", old);
        {
            auto driver = start();
            EXPECT_TRUE(driver->wait_event("usage-update"));
            EXPECT_EQ(driver->finish(), 0);
        }
        Json rebuilt = cache();
        EXPECT_EQ(rebuilt["version"], 2) << old;
        // The one entry left is that of the real transcript, so nothing of /gone.jsonl has been
        // carried over.
        EXPECT_EQ(rebuilt["files"].size(), 1u) << old;
        EXPECT_TRUE(rebuilt["files"].contains(transcript.string())) << old;
    }
}

TEST_F(UsageRescans, EveryStopRescansAndOnlyNewLinesTellThePages) {
    auto driver = start();
    // Takes the event of the start-up rescan first. Otherwise the wait after the Stop could be met
    // by it, and the offset below could be read too early.
    ASSERT_TRUE(driver->wait_event("usage-update"));
    uint64_t offset = entry()["offset"];

    std::ofstream(transcript, std::ios::app)
        << R"({"type":"assistant","timestamp":"2026-12-15T20:01:00Z","message":{"id":"msg_3",)"
           R"("model":"claude-haiku-4-5","usage":{"input_tokens":1000}}})"
        << "\n";
    // Sent after the record has been written, so the rescan it sets off can find it.
    hook_stop();
    ASSERT_TRUE(driver->wait_event("usage-update"));
    EXPECT_GT(entry()["offset"].get<uint64_t>(), offset);
    // Two messages of the recording and msg_3.
    EXPECT_EQ(entry()["messages"], 3);

    // A second Stop with nothing new: no event, and the cache file is not replaced.
    ino_t before = cache_inode();
    hook_stop();
    // The rescan runs but finds no new line, so the pages are told nothing.
    EXPECT_FALSE(driver->wait_event("usage-update", std::chrono::milliseconds(1500)));
    EXPECT_EQ(cache_inode(), before);
    EXPECT_EQ(driver->finish(), 0);
}

// Claude Code may write its last record of a turn just after the Stop hook has run.
TEST_F(UsageRescans, ARecordWrittenJustAfterAStopIsReadWithoutAnotherStop) {
    auto driver = start();
    ASSERT_TRUE(driver->wait_event("usage-update"));
    append(transcript, reply("msg_3", 1000));
    hook_stop();
    // Has to be taken before msg_4 is written, or the last wait could be met by the event for
    // msg_3.
    ASSERT_TRUE(driver->wait_event("usage-update")) << "the Stop's own read";
    ASSERT_EQ(entry()["messages"], 3);
    // No hook runs after this line, so the event below has to come from a read the program makes
    // by itself.
    append(transcript, reply("msg_4", 1000));
    ASSERT_TRUE(driver->wait_event("usage-update")) << "no read after the Stop's";
    EXPECT_EQ(entry()["messages"], 4);
    EXPECT_EQ(driver->finish(), 0);
}

// A first-time user: Claude Code makes its projects folder only after the program has started.
TEST(UsageOnAFreshHome, FoldersMadeAfterTheStartAreCountedByTheNextReport) {
    TempDir home;
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    // No Stop is sent in this test, so each new file or line has to be found by the report request
    // itself.
    auto sessions = [&] { return driver.ok("usage_report", {{"days", 1}})["sessions"]; };
    // With no projects folder the answer is an empty list, not an error.
    EXPECT_EQ(sessions(), Json::array());

    fs::path first = home / ".claude/projects/-x-y/s1.jsonl";
    write_text(first, reply("msg_1", 1200));
    Json rows = sessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["tokens"]["input"], 1200);

    append(first, reply("msg_2", 1200));
    rows = sessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["messages"], 2);
    // 1200 + 1200: the second report adds the new line without counting the first again.
    EXPECT_EQ(rows[0]["tokens"]["input"], 2400);

    // Another project folder, then a session folder with a subagent in it.
    write_text(home / ".claude/projects/-x-z/s2.jsonl", reply("msg_3", 700));
    EXPECT_EQ(sessions().size(), 2u);
    write_text(home / ".claude/projects/-x-y/s1/subagents/agent-1.jsonl", reply("msg_4", 300));
    rows = sessions();
    // Still two rows, as the subagent joins the session its folder is named after. s1 comes first
    // because it costs more: 2700 input tokens in all against 700 of the same model.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["session"], "s1");
    EXPECT_EQ(rows[0]["agent_tokens"]["input"], 300);

    // Two windows asked in turn, with nothing new and then with one more record: each report
    // counts the record once.
    auto today_input = [&](int days) {
        Json report = driver.ok("usage_report", {{"days", days}});
        // The last day is today in both windows, so the two lengths have to give the same number.
        return report["days"].back()["tokens"]["input"].get<uint64_t>();
    };
    // 2400 + 300 of s1 with its subagent and 700 of s2.
    EXPECT_EQ(today_input(30), 3400u);
    EXPECT_EQ(today_input(1), 3400u);
    EXPECT_EQ(today_input(30), 3400u);
    append(first, reply("msg_5", 100));
    // The 100 must be added once: a second count when the window changes would give 3600.
    EXPECT_EQ(today_input(30), 3500u);
    EXPECT_EQ(today_input(1), 3500u);
    EXPECT_EQ(today_input(30), 3500u);
    EXPECT_EQ(driver.finish(), 0);
}

} // namespace
