// Edit records: the strict reader, pruning by age and count, and when edits.json is written.
#include "support/temp.hpp"
#include "turns/edits.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Checks edit records in three stages: text parsed to a map and serialized back, a map pruned in
// place, and a state object that writes its records to disk. Times are passed in as millisecond
// numbers, so the age and save limits are tested to the millisecond without waiting. What was
// saved is checked through the file itself or a second state object opened on the same path.
constexpr uint64_t day_ms = 86'400'000;

TEST(Edits, ReaderIsStrictAndTakesTheArrayForm) {
    auto read = edits_parse(R"( {"/r/a":{"session":"s","ms":5,"more":1},"/r/b":["t",6]} )");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ((*read)["/r/a"].session, "s");
    EXPECT_EQ((*read)["/r/b"].ms, 6u);
    for (const char* fault :
         {R"({"/a":{"session":"s"}})", R"({"/a":{"session":"s","ms":1,"ms":2}})",
          R"({"/a":{"session":"s","ms":-1}})", R"({"/a":["s"]})", R"([])", R"({"/a":{}} x)"})
        EXPECT_FALSE(edits_parse(fault).has_value()) << fault;
    EXPECT_EQ(edits_serialize({{"/r/\u00e9", {"s", 5}}}), "{\"/r/\u00e9\":{\"session\":\"s\",\"ms\":5}}");
}

TEST(Edits, PruningKeeps30DaysAndThe4000NewestTimes) {
    uint64_t now = 100 * day_ms;
    // The age limit is inclusive: exactly 30 days stays, one millisecond more goes.
    EditMap edits = {{"old", {"s", now - 30 * day_ms - 1}}, {"edge", {"s", now - 30 * day_ms}}};
    edits_prune(edits, now);
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_TRUE(edits.contains("edge"));

    auto many = [&](bool tie) {
        EditMap map;
        for (uint64_t i = 0; i < 4001; ++i)
            map["/f" + std::to_string(i)] = {"s", now - 4001 + i};
        // Times run from now - 4001 to now - 1, so the 4000th newest is now - 4000, held by /f1.
        // With /f0 moved there too, both stay and 4001 remain.
        if (tie)
            map["/f0"].ms = map["/f1"].ms; // shares the 4000th newest time
        edits_prune(map, now);
        return map;
    };
    EditMap distinct = many(false);
    EXPECT_EQ(distinct.size(), 4000u);
    EXPECT_FALSE(distinct.contains("/f0"));
    EXPECT_EQ(many(true).size(), 4001u);
}

TEST(Edits, SavesTenSecondsAfterTheLastSaveOrAtAFlush) {
    TempDir dir;
    fs::path path = dir / "edits.json";
    uint64_t start = 1'000'000;
    EditsState edits(path, start);
    // Only 5 seconds after the time given to the constructor, which counts as the last save.
    edits.record("/r/a", "s1", start + 5000);
    EXPECT_FALSE(fs::exists(path));
    edits.record("/r/a", "s2", start + 6000); // the later session owns the file
    edits.flush(start + 7000);
    EXPECT_EQ(read_text(path), R"({"/r/a":{"session":"s2","ms":1006000}})");

    // Exactly 10 seconds after the flush, so this call itself writes the file.
    edits.record("/r/b", "s1", start + 7000 + 10'000);
    EXPECT_EQ(EditsState(path, 0).snapshot().size(), 2u);
    // With the file gone, a needless write by the flush would show.
    fs::remove(path);
    edits.flush(start + 30'000); // nothing unsaved
    EXPECT_FALSE(fs::exists(path));
}

TEST(Edits, AFailedSaveIsRetried) {
    TempDir dir;
    fs::path path = dir / "missing" / "edits.json";
    EditsState edits(path, 0);
    // The save is due but the parent folder is missing; the record must stay unsaved for the flush
    // to write it.
    edits.record("/r/a", "s1", 20'000);
    EXPECT_FALSE(fs::exists(path));
    fs::create_directories(path.parent_path());
    edits.flush(21'000);
    EXPECT_EQ(EditsState(path, 0).snapshot().size(), 1u);
}

} // namespace
