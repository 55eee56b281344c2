// The cache file: its exact text, the strict reader and what makes a file be rebuilt.
#include "support/temp.hpp"
#include "transcripts/usage_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The state that sample_text spells out, so a change to one needs the same change in the other.
// Fields not set here, such as last_est and tally_ms, appear there with their default of zero.
FileState sample_state() {
    FileState state;
    state.size = 10;
    state.mtime_ms = 20;
    state.offset = 10;
    state.session = "s\"1";
    state.cwd = "/home/u/app";
    // The later day is put in first, while the text lists January 1 first: the output follows the
    // key, not the order of insertion. After the tokens come est_tallied, est_tail and est_before,
    // here 0.5, 0.25 and 0.
    state.days["2026-01-02"] = DayAgg{{1, 2, 3, 4}, 0.5, 0.25, 0};
    // A third has no exact decimal form. It is written as 0.3333333333333333, enough digits to
    // read back as the same double.
    state.days["2026-01-01"] = DayAgg{{5, 6, 7, 8}, 0, 1.0 / 3, 2};
    state.tally_base = 5;
    state.tally_last = 0.1;
    state.has_tally = true;
    state.last_id = "msg_1";
    state.last_day = "2026-01-02";
    state.last_tokens = {1, 2, 3, 4};
    state.messages = 3;
    state.first_ms = 1;
    state.last_ms = 2;
    state.ctx_tokens = 8;
    state.model = "claude-haiku-4-5";
    // Given out of order on purpose; the text has "a-model" first.
    state.unknown_models = {"z-model", "a-model"};
    state.zone = "Europe/Paris";
    return state;
}

// The exact bytes of the file, with no blanks or line breaks between the pieces. Real fields keep
// a fraction even when whole, as in 5.0, while counts are written without one.
const std::string sample_text =
    R"({"version":2,"files":{"/p/s.jsonl":{"size":10,"mtime_ms":20,"offset":10,"session":"s\"1","cwd":"/home/u/app",)"
    R"("days":{"2026-01-01":{"tokens":{"input":5,"output":6,"cache_read":7,"cache_write":8},"est_tallied":0.0,)"
    R"("est_tail":0.3333333333333333,"est_before":2.0},"2026-01-02":{"tokens":{"input":1,"output":2,"cache_read":3,)"
    R"("cache_write":4},"est_tallied":0.5,"est_tail":0.25,"est_before":0.0}},"tally_base":5.0,"tally_last":0.1,)"
    R"("has_tally":true,"last_id":"msg_1","last_day":"2026-01-02","last_tokens":{"input":1,"output":2,"cache_read":3,)"
    R"("cache_write":4},"last_est":0.0,"messages":3,"first_ms":1,"last_ms":2,"tally_ms":0,"untallied_until_ms":0,)"
    R"("ctx_tokens":8,"model":"claude-haiku-4-5","unknown_models":["a-model","z-model"],"zone":"Europe/Paris"}},)"
    R"("agents":{}})";

// The sample with one piece of text replaced.
std::string edited(std::string_view from, std::string_view to) {
    std::string text = sample_text;
    size_t at = text.find(from);
    // Without this check, an edit that finds nothing to replace could go unnoticed. The
    // expectation doesn't stop the function, but replace() then throws out_of_range. Just the
    // first occurrence is replaced.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

} // namespace

// Checks the writer against fixed text first and then reads that text back, so a mistake shared by
// writer and reader can't cancel itself out.
TEST(UsageCacheText, CompactRecordOrderAndFractionsKept) {
    Cache cache;
    cache.files["/p/s.jsonl"] = sample_state();
    EXPECT_EQ(usage_cache_text(cache), sample_text);
    auto back = usage_cache_parse(sample_text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, cache);

    // A line feed, a backslash and a control character in the key, and a tab in the value, have to
    // be escaped in JSON and come back unchanged.
    cache.agents["/p/s/subagents/a\n\\b\x01.jsonl"].cwd = "tab\there";
    back = usage_cache_parse(usage_cache_text(cache));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, cache);
}

// A key that is missing, repeated or of the wrong type makes the whole text invalid, apart from
// "agents" and "zone", which may be absent. Unknown keys are skipped, and an integer is accepted
// where a real number belongs, but not the other way round.
TEST(UsageCacheParse, StrictAboutRecordsLenientAboutExtras) {
    struct Case {
        std::string name;
        std::string text;
        bool valid;
    } cases[] = {
        {"no agents", edited(R"(,"agents":{})", ""), true},
        {"unknown key skipped", edited(R"("size":10,)", R"("size":10,"colour":"red",)"), true},
        {"integer in a real field", edited(R"("tally_base":5.0)", R"("tally_base":3)"), true},
        {"missing unknown_models", edited(R"(,"unknown_models":["a-model","z-model"])", ""), false},
        {"an earlier version's state, without its zone", edited(R"(,"zone":"Europe/Paris")", ""), true},
        {"fractional size", edited(R"("size":10)", R"("size":1.5)"), false},
        {"negative size", edited(R"("size":10)", R"("size":-1)"), false},
        {"text for a number", edited(R"("messages":3)", R"("messages":"3")"), false},
        {"repeated key in a record", edited(R"("size":10,)", R"("size":10,"size":10,)"), false},
        {"repeated version", edited(R"({"version":2,)", R"({"version":2,"version":2,)"), false},
        {"token record short of a key", edited(R"("cache_read":7,"cache_write":8})", R"("cache_read":7})"),
         false},
        {"text after the object", sample_text + " x", false},
        {"no files", R"({"version":2})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usage_cache_parse(c.text).has_value(), c.valid) << c.name;
    EXPECT_EQ(
        usage_cache_parse(edited(R"("tally_base":5.0)", R"("tally_base":3)"))->files["/p/s.jsonl"].tally_base,
        3.0);
    // White space after the object is accepted; other text there is refused, as the case with " x"
    // shows.
    EXPECT_TRUE(usage_cache_parse(sample_text + " \n\t"));
}

// A path is a key of the map of files, not a field of a record. Given twice, it is no error and
// the second state wins, unlike a field repeated inside a record.
TEST(UsageCacheParse, RepeatedPathKeepsTheLaterState) {
    // Cuts out the state object alone. The search text starts at the brace that closes "files", so
    // the piece ends with the state's own closing brace.
    size_t from = sample_text.find(R"({"size")");
    std::string state = sample_text.substr(from, sample_text.find(R"(},"agents")") - from);
    std::string later = edited(R"("messages":3)", R"("messages":9)");
    // The same start still fits because the edited count lies behind it. The end is looked up
    // again.
    later = later.substr(from, later.find(R"(},"agents")") - from);
    auto cache = usage_cache_parse(R"({"version":2,"files":{"/p":)" + state + R"(,"/p":)" + later + "}}");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->files.size(), 1u);
    EXPECT_EQ(cache->files["/p"].messages, 9u);
    EXPECT_TRUE(cache->agents.empty());
}

// Loading gives a usable state whatever is on disk: with no file, or one that can't be accepted,
// the cache is empty and has version 2.
TEST(UsageCacheLoad, OnlyAValidVersionTwoFileIsKept) {
    TempDir data;
    fs::path file = data / "usage-cache.json";
    EXPECT_TRUE(usage_cache_load(data.path())->cache.files.empty()); // no file
    EXPECT_EQ(usage_cache_load(data.path())->path, file);
    EXPECT_EQ(usage_cache_load(data.path())->cache.version, 2u);

    write_text(file, sample_text);
    EXPECT_EQ(usage_cache_load(data.path())->cache.files.size(), 1u);
    // An earlier version, a repeated field and a cut-off text are each refused as a whole; no part
    // of the file is kept.
    for (std::string bad : {edited(R"({"version":2,)", R"({"version":1,)"),
                            edited(R"("size":10,)", R"("size":10,"size":11,)"), std::string("{")}) {
        write_text(file, bad);
        auto state = usage_cache_load(data.path());
        EXPECT_TRUE(state->cache.files.empty()) << bad;
        EXPECT_EQ(state->cache.version, 2u);
    }
}

TEST(UsageCacheSave, ReplacesWholeAndLeavesTheOldFileOnFailure) {
    TempDir data;
    fs::path file = data / "usage-cache.json";
    Cache cache;
    cache.files["/p/s.jsonl"] = sample_state();
    usage_cache_save(file, cache);
    EXPECT_EQ(read_text(file), sample_text);
    // The word "struct" is needed because stat is also the name of a function.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Just the owner may read and write the cache.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The temporary file cannot be made: the cache file stays as it was.
    fs::create_directory(data / "usage-cache.json.tmp");
    // With a file in it, the folder can't be removed by a plain remove and keeps blocking the
    // temporary name.
    write_text(data / "usage-cache.json.tmp" / "x", "");
    // The failure must not throw. An empty cache is saved so that a write that got through would
    // show as a changed file.
    usage_cache_save(file, Cache{});
    EXPECT_EQ(read_text(file), sample_text);
}
