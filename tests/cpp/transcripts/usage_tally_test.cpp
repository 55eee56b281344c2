// The incremental tally: what counts, what is passed over, cost-state totals and the rescan.
#include "core/events.hpp"
#include "support/dirs.hpp"
#include "support/temp.hpp"
#include "transcripts/tally_scan.hpp"
#include "transcripts/usage_tally.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// An assistant line for claude-haiku-4-5, whose input costs 1 USD per million tokens.
Json assistant(const std::string& id, uint64_t input, const std::string& timestamp = "2026-01-02T10:00:00Z") {
    // The content holds a text block whose type is "text", so a record differs from a real line
    // only in what a test sets itself.
    Json record = {{"type", "assistant"},
                   {"cwd", "/home/u/app"},
                   {"message",
                    {{"id", id},
                     {"model", "claude-haiku-4-5"},
                     {"usage", {{"input_tokens", input}}},
                     {"content", Json::array({{{"type", "text"}, {"text", "ok"}}})}}}};
    // An empty timestamp leaves the key out altogether instead of writing an empty string, which
    // is how the tests make an undated record.
    if (!timestamp.empty())
        record["timestamp"] = timestamp;
    return record;
}

// The total is taken as Json rather than a number so that a case can pass text such as "0.5". No
// timestamp is written, so these records leave the time of the last total at 0.
Json cost_state(Json total) { return {{"type", "cost-state"}, {"totalCostUSD", total}}; }

// Every record ends in a line feed, the last one included. The scan takes in only finished lines,
// so a test that wants a half-written one has to cut the text itself.
std::string lines(std::initializer_list<Json> records) {
    std::string text;
    for (const Json& record : records)
        text += record.dump() + "\n";
    return text;
}

// Opening in append mode keeps the bytes already tallied where they are, so the next scan can go
// on from the stored offset.
void append(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

// Each test gets its own folder and an empty cache, and looks at the cache in memory after calling
// scan().
class Tally : public ::testing::Test {
protected:
    // Days are keyed by local date. With the zone fixed to UTC, 2026-01-02T10:00:00Z falls on
    // "2026-01-02" on whatever machine runs the test; tzset makes the changed variable take
    // effect.
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        usage.path = home / "usage-cache.json";
    }

    // True means the scan changed the cache; a scan that finds nothing new returns false.
    bool scan() { return usage_scan(usage, projects); }
    // The key is the transcript's full path. Since operator[] is used, asking for a file the scan
    // never saw adds an empty state, so tests that count entries look at the map directly.
    FileState& file(const std::string& name = "s1") { return usage.cache.files[(transcript(name)).string()]; }
    fs::path transcript(const std::string& name = "s1") const {
        return projects / "-home-u-app" / (name + ".jsonl");
    }
    // An estimate sits in one of three parts, depending on how it stands to the recorded totals,
    // so a file's whole estimate is the sum of all three over its days.
    double estimate(const FileState& state) {
        double sum = 0;
        for (const auto& [day, agg] : state.days)
            sum += agg.est_before + agg.est_tallied + agg.est_tail;
        return sum;
    }

    // The order of these members matters: projects is built from home, so home must be declared
    // first.
    TempDir home;
    fs::path projects = home / "projects";
    UsageState usage;
};

TEST_F(Tally, ARepeatedMessageIdKeepsOnlyItsFullerRecord) {
    // The second A replaces the 100 tokens with 150 rather than adding to them, and the third, no
    // fuller than the second, changes nothing. One message with 150 tokens remains.
    write_text(transcript(), lines({assistant("A", 100), assistant("A", 150), assistant("A", 150)}));
    EXPECT_TRUE(scan());
    FileState& state = file();
    EXPECT_EQ(state.messages, 1u);
    EXPECT_EQ(state.days["2026-01-02"].tokens.input, 150u);
    // No cost-state follows, so the estimate stays in the tail: 150 tokens at 1 USD per million.
    EXPECT_DOUBLE_EQ(state.days["2026-01-02"].est_tail, 150 / 1e6);
    EXPECT_EQ(state.session, "s1");
    EXPECT_EQ(state.cwd, "/home/u/app");
    EXPECT_EQ(state.offset, fs::file_size(transcript()));

    // Only the record just before is compared: A, B, A are three messages.
    write_text(transcript("s2"), lines({assistant("A", 1), assistant("B", 1), assistant("A", 1)}));
    scan();
    EXPECT_EQ(file("s2").messages, 3u);
}

TEST_F(Tally, RecordsThatDoNotCountOnlyMoveTheOffset) {
    Json synthetic = assistant("X", 5);
    synthetic["message"]["model"] = "<synthetic>";
    Json no_usage = assistant("Y", 5);
    no_usage["message"].erase("usage");
    // Z comes before any dated record, so there is no day to put it on and its 7 tokens are
    // dropped. W below has the same gap but follows A, and takes A's day.
    Json undated = assistant("Z", 7, "");
    Json later_undated = assistant("W", 9, "");
    Json side = assistant("S", 11, "2026-01-03T10:00:00Z");
    side["isSidechain"] = true;
    side["message"]["model"] = "claude-opus-4-7";
    // The last two lines both contain the quoted word usage, so the raw text test lets them
    // through. Only parsing shows that one is not JSON and the other is not an assistant record.
    write_text(transcript(), lines({synthetic, no_usage, undated, assistant("A", 3), later_undated, side}) +
                                 "not json \"usage\"\n" + lines({{{"type", "user"}, {"usage", 1}}}));
    scan();
    FileState& state = file();
    EXPECT_EQ(state.offset, fs::file_size(transcript()));
    EXPECT_EQ(state.messages, 3u); // A, the undated W on A's day, the sidechain S
    // A's 3 and W's 9.
    EXPECT_EQ(state.days["2026-01-02"].tokens.input, 12u);
    EXPECT_EQ(state.days["2026-01-03"].tokens.input, 11u);
    EXPECT_EQ(state.first_ms, 1767348000000u); // 2026-01-02T10:00:00Z
    EXPECT_EQ(state.last_ms, 1767434400000u);  // the sidechain's time
    EXPECT_EQ(state.ctx_tokens, 9u);           // the last record outside the sidechain
    EXPECT_EQ(state.model, "claude-haiku-4-5");
    // The sidechain record moves last_id, the times and the day's tokens, but not the model or the
    // context size, which describe the main conversation.
    EXPECT_EQ(state.last_id, "S");
    EXPECT_TRUE(state.unknown_models.empty());
}

// Counts come from files anybody can write: sums past 2^64 stop at the largest count.
TEST_F(Tally, TokenSumsSaturateRatherThanWrap) {
    const uint64_t max = UINT64_MAX;
    // Two of these make exactly 2^64, which would wrap to 0.
    const uint64_t half = uint64_t(1) << 63;
    Json first = assistant("A", max - 5);
    // Deciding which record is fuller needs a saturating sum too. Here max - 5 plus 10 would wrap
    // to 4, the repeat would look smaller than the first, and its output would be lost.
    Json fuller = assistant("A", max - 5); // the same message again, now with its output
    fuller["message"]["usage"]["output_tokens"] = 10;
    Json next = assistant("B", 10);
    next["message"]["usage"]["cache_read_input_tokens"] = half;
    next["message"]["usage"]["cache_creation_input_tokens"] = half;
    write_text(transcript(), lines({first, fuller, next}));
    scan();
    const DayAgg& day = file().days["2026-01-02"];
    EXPECT_EQ(day.tokens.output, 10u) << "the fuller record replaced the first";
    EXPECT_EQ(day.tokens.input, max);
    EXPECT_EQ(day.tokens.sum(), max);
    EXPECT_EQ(file().ctx_tokens, max);
    EXPECT_EQ(file().messages, 2u);
}

// The raw test that spares parsing looks at 16 places at a time: each key is found wherever it falls,
// up to the last bytes of the line.
TEST_F(Tally, TheKeysAreFoundAtEveryPlaceInTheLine) {
    std::string text;
    // Forty paddings move the keys through every position of a 16-byte block more than once. The
    // padding repeats the first letter of the key looked for, so a search by first letter meets
    // many false starts.
    for (size_t pad = 0; pad < 40; ++pad) {
        std::string id = R"("id":"m)" + std::to_string(pad) + R"(",)";
        text += R"({"pad":")" + std::string(pad, 'u') +
                R"(","type":"assistant","timestamp":"2026-01-02T10:00:00Z",)"
                R"("message":{)" +
                id + R"("model":"claude-haiku-4-5","usage":{}}})" + "\n";
        // The totals rise from 0 to 39. A line missed at the end would leave a lower last total,
        // and one read as 0 in between would look like a restart and raise the base.
        text += R"({"totalCostUSD":)" + std::to_string(pad) + R"(,"pad":")" + std::string(pad, 'c') +
                R"(","type":"cost-state"})" + "\n";
    }
    write_text(transcript(), text);
    ASSERT_TRUE(scan());
    EXPECT_EQ(file().messages, 40u);
    EXPECT_EQ(file().tally_last, 39);
    EXPECT_EQ(file().tally_base, 0); // every total was read: none fell back
}

// The scan that finds a line's end and says whether to parse it, at every place of 16 and across the
// end of what has been read so far.
TEST(TallyScan, FindsTheTextsBeforeTheLineFeedWhereverTheyFall) {
    for (std::string text : {"\"usage\"", "\"cost-state\""}) {
        for (size_t pad = 0; pad < 40; ++pad) {
            // The line has the same length for every pad, so only the place of the text changes.
            std::string line = std::string(pad, 'x') + text + std::string(40 - pad, 'y');
            TallyScan scan = tally_scan(line + "\n{\"next\":1}", 0);
            EXPECT_TRUE(scan.complete && scan.holds && scan.end == line.size()) << text << pad;
            // After the line feed it belongs to the next line.
            scan = tally_scan(std::string(pad, 'x') + "\n" + text + "\n", 0);
            EXPECT_TRUE(scan.complete && !scan.holds && scan.end == pad) << text << pad;
            // Cut by the end of the bytes read so far: found once the rest has come.
            std::string bytes = line.substr(0, pad + text.size() - 1);
            // The cut takes off just the closing quote: no line feed and no full text, so the scan
            // reports the end of the bytes as where it stopped.
            scan = tally_scan(bytes, 0);
            EXPECT_TRUE(!scan.complete && !scan.holds && scan.end == bytes.size()) << text << pad;
            // The second look starts a little before the old end, because a text split there began
            // in bytes already scanned. The test on the size keeps the unsigned subtraction from
            // going below 0.
            size_t again = bytes.size() > tally_text_reach ? bytes.size() - tally_text_reach : 0;
            EXPECT_TRUE(tally_scan(line + "\n", again).holds) << text << pad;
        }
    }
    // Inside a JSON string the quotes are escaped, so a backslash stands before the closing quote
    // and the searched text does not occur. Talk about these words costs no parse.
    EXPECT_FALSE(tally_scan("{\"text\":\"say \\\"usage\\\" and \\\"cost-state\\\"\"}\n", 0).holds);
}

TEST_F(Tally, CostStateTotals) {
    // The cost so far is base plus last. A first total of 2 against an estimate of 20 gives base
    // -2 and last 2, so it adds nothing and the 20 stays in est_before. A restart from 0.20 to
    // 0.03 moves 0.20 into the base, making 0.23.
    struct Case {
        std::string name;
        std::vector<Json> records;
        double base, last, est_before, est_tallied, est_tail;
        // Time of the last message the first total could not cover, or 0 when there is none.
        uint64_t untallied_until_ms;
    } cases[] = {
        {"a first total covering the estimates",
         {assistant("A", 150'000), cost_state(0.12)},
         0,
         0.12,
         0,
         0.15,
         0,
         0},
        {"a first total that cannot cover them",
         {assistant("A", 20'000'000), cost_state(2)},
         -2,
         2,
         20,
         0,
         0,
         1767348000000},
        {"the total started again lower", {cost_state(0.20), cost_state(0.03)}, 0.20, 0.03, 0, 0, 0, 0},
        {"a fall below a nano-dollar is no restart",
         {cost_state(0.20), cost_state(0.1999999995)},
         0,
         0.1999999995,
         0,
         0,
         0,
         0},
        {"a total written as text counts 0",
         {cost_state("0.5"), assistant("A", 10)},
         0,
         0,
         0,
         0,
         10 / 1e6,
         0},
        {"a missing total counts 0", {{{"type", "cost-state"}}}, 0, 0, 0, 0, 0, 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Every case has its own transcript, all in one cache. The checks after the loop name c1
        // and c2 by position, so a case put before them shifts what they refer to.
        std::string name = "c" + std::to_string(index++);
        std::string text;
        for (const Json& record : c.records)
            text += record.dump() + "\n";
        write_text(transcript(name), text);
        scan();
        FileState& state = file(name);
        EXPECT_TRUE(state.has_tally) << c.name;
        EXPECT_DOUBLE_EQ(state.tally_base, c.base) << c.name;
        EXPECT_DOUBLE_EQ(state.tally_last, c.last) << c.name;
        // Cases without an assistant record have no such day; operator[] adds an empty one, whose
        // parts are all 0 as expected.
        auto& day = state.days["2026-01-02"];
        EXPECT_DOUBLE_EQ(day.est_before, c.est_before) << c.name;
        EXPECT_DOUBLE_EQ(day.est_tallied, c.est_tallied) << c.name;
        EXPECT_DOUBLE_EQ(day.est_tail, c.est_tail) << c.name;
        EXPECT_EQ(state.untallied_until_ms, c.untallied_until_ms) << c.name;
    }
    // After the uncovered first total, a later running total counts from it.
    append(transcript("c1"), lines({cost_state(2.5)}));
    scan();
    // Base stays -2 and last becomes 2.5, so only the 0.5 spent since the first total is counted.
    EXPECT_DOUBLE_EQ(file("c1").tally_base + file("c1").tally_last, 0.5);
    EXPECT_EQ(file("c2").tally_ms, 0u);
}

TEST_F(Tally, HalfWrittenAndLongLines) {
    std::string big(3 << 20, 'x'); // a line longer than the read buffer
    Json long_line = assistant("L", 4);
    long_line["message"]["content"][0]["text"] = big;
    std::string whole = lines({assistant("A", 1), long_line});
    std::string half = assistant("B", 2).dump();
    write_text(transcript(), whole + half.substr(0, half.size() / 2));
    scan();
    // The offset stops after the last line feed, not at the end of the file. Were it moved past
    // the half line, the rest of B would later be read as a broken line.
    EXPECT_EQ(file().offset, whole.size());
    EXPECT_EQ(file().messages, 2u);
    append(transcript(), half.substr(half.size() / 2) + "\n");
    EXPECT_TRUE(scan());
    EXPECT_EQ(file().messages, 3u);
    // 1 from A, 4 from the long line and 2 from B, which counts once though it was seen in two
    // scans.
    EXPECT_EQ(file().days["2026-01-02"].tokens.input, 7u);
    EXPECT_EQ(file().offset, fs::file_size(transcript()));
}

TEST_F(Tally, ShorterFileStartsAgainLongerGoesOn) {
    write_text(transcript(), lines({assistant("A", 1, "2026-01-01T10:00:00Z"), assistant("B", 2)}));
    scan();
    // The file is now shorter than the stored offset, so the old tally no longer describes it and
    // is thrown away, along with its day 2026-01-01.
    write_text(transcript(), lines({assistant("C", 5)}));
    scan();
    EXPECT_EQ(file().messages, 1u);
    // count() is used because operator[] would create the very day that must be gone.
    EXPECT_EQ(file().days.count("2026-01-01"), 0u);
    EXPECT_EQ(file().days["2026-01-02"].tokens.input, 5u);
    append(transcript(), lines({assistant("D", 6)}));
    scan();
    EXPECT_EQ(file().messages, 2u);
    EXPECT_EQ(file().days["2026-01-02"].tokens.input, 11u);
}

TEST_F(Tally, WhichFilesAreTallied) {
    fs::path project = projects / "-home-u-app";
    // Only this file and agent-1 qualify: a lower-case .jsonl directly in a project folder, or one
    // directly in a session's subagents folder. The others fail by extension, by depth or by
    // folder.
    write_text(project / "main.jsonl", lines({assistant("A", 1)}));
    write_text(project / "x.JSONL", lines({assistant("A", 1)}));
    write_text(project / "main" / "subagents" / "agent-1.jsonl", lines({assistant("B", 2)}));
    write_text(project / "main" / "subagents" / "deeper" / "agent-2.jsonl", lines({assistant("C", 3)}));
    write_text(project / "main" / "other.jsonl", lines({assistant("D", 4)}));
    write_text(projects / "stray.jsonl", lines({assistant("E", 5)}));
    scan();
    ASSERT_EQ(usage.cache.files.size(), 1u);
    EXPECT_EQ(usage.cache.files.begin()->first, (project / "main.jsonl").string());
    EXPECT_EQ(usage.cache.files.begin()->second.session, "main");
    ASSERT_EQ(usage.cache.agents.size(), 1u);
    EXPECT_EQ(usage.cache.agents.begin()->first, (project / "main" / "subagents" / "agent-1.jsonl").string());
    // A subagent belongs to the session named by the folder above subagents, not to its own file
    // name.
    EXPECT_EQ(usage.cache.agents.begin()->second.session, "main");
}

TEST_F(Tally, ScanAfterScanReadsAndWritesNothingAndDeletedFilesStay) {
    EXPECT_FALSE(scan()); // no projects folder yet
    EXPECT_FALSE(fs::exists(usage.path));
    write_text(transcript(), lines({assistant("A", 1)}));
    EXPECT_TRUE(scan());
    // A full save puts a new file in place of the old one, so an unchanged inode shows that the
    // second scan did not replace it.
    struct stat first {};
    ASSERT_EQ(::stat(usage.path.c_str(), &first), 0);
    EXPECT_FALSE(scan());
    struct stat second {};
    ASSERT_EQ(::stat(usage.path.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino); // not replaced
    fs::remove(transcript());
    // The new file gives the scan a reason to save, so the check below sees whether the deleted
    // transcript's tally survives in the cache on disk.
    write_text(transcript("s2"), lines({assistant("B", 1)}));
    EXPECT_TRUE(scan());
    auto saved = usage_cache_load(home.path());
    EXPECT_EQ(saved->cache.files.size(), 2u);
    EXPECT_EQ(saved->cache.files[transcript().string()].messages, 1u);
}

TEST_F(Tally, RecordedSessionOfAnUnpricedModel) {
    write_text(transcript(), read_text(source_dir() / "tests/cpp/transcripts/data/recorded-session.jsonl"));
    scan();
    FileState& state = file();
    EXPECT_EQ(state.messages, 2u);
    EXPECT_EQ(state.unknown_models, std::set<std::string>{"claude-sonnet-4-5"});
    EXPECT_EQ(state.model, "claude-sonnet-4-5");
    EXPECT_EQ(estimate(state), 0.0); // unpriced: counted with cost 0
    EXPECT_TRUE(state.has_tally);
    // The recorded total holds even when the model has no price, so cost is still known where the
    // estimate is 0.
    EXPECT_EQ(state.tally_base + state.tally_last, 0.01485); // Claude Code's own total
    EXPECT_EQ(state.days["2026-12-15"].tokens, (Tokens{2400, 160, 10000, 600}));
    // The context is that of the last message alone: 1200, 5000 and 300 are half of the day's
    // 2400, 10000 and 600. The 160 has no part in it.
    EXPECT_EQ(state.ctx_tokens, 1200u + 5000 + 300);
    EXPECT_EQ(state.tally_ms, 1797364794332u);
}

class RecordingEmitter : public Emitter {
public:
    // The name is copied because a string_view may not outlive the call.
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard guard(lock);
        events.push_back({std::string(event), payload});
    }
    std::mutex lock;
    std::vector<std::pair<std::string, Json>> events;
};

TEST_F(Tally, RescanTellsThePagesOnlyWhenSomethingChanged) {
    ::setenv("HOME", home.path().c_str(), 1);
    // usage_rescan is given no projects folder and looks below HOME, so the transcript has to lie
    // in .claude/projects there.
    fs::path claude_file = home / ".claude" / "projects" / "-home-u-app" / "s.jsonl";
    write_text(claude_file, lines({assistant("A", 1)}));
    RecordingEmitter pages;
    usage_rescan(pages, usage);
    ASSERT_EQ(pages.events.size(), 1u);
    EXPECT_EQ(pages.events[0].first, "usage-update");
    EXPECT_EQ(pages.events[0].second, Json::object());
    // Copied by value, since the next rescan changes the entry itself.
    uint64_t offset = usage.cache.files[claude_file.string()].offset;

    append(claude_file, lines({assistant("B", 1)}));
    usage_rescan(pages, usage);
    EXPECT_EQ(pages.events.size(), 2u);
    EXPECT_GT(usage.cache.files[claude_file.string()].offset, offset);
    struct stat before {};
    ::stat(usage.path.c_str(), &before);
    usage_rescan(pages, usage);
    EXPECT_EQ(pages.events.size(), 2u);
    struct stat after {};
    ::stat(usage.path.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

} // namespace
