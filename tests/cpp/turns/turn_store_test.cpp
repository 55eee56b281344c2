// The strict reader of turn files and the repositories a session's turns worked in.
#include "core/time.hpp"
#include "support/temp.hpp"
#include "turns/turn_store.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// One closed turn as the writer stores it.
std::string turn_json(const std::string& repo, const std::string& files, uint64_t ms) {
    // Both repo and files are pasted in as raw JSON: repo must already be escaped and files must
    // be a whole array. The id is started_ms in text form, so ms 10 gives id "10", started_ms 10
    // and ended_ms 15. Key order matters, because the round-trip test compares this text with the
    // serializer's output.
    return R"({"id":")" + std::to_string(ms) + R"(","session":"s1","repo":")" + repo +
           R"(","kind":"turn","label":"fix it","started_ms":)" + std::to_string(ms) + R"(,"ended_ms":)" +
           std::to_string(ms + 5) + R"(,"before":"aaa","after":"bbb","files":)" + files + R"(,"lazy":false})";
}

TEST(TurnStore, ParsesObjectsAndArraysAndRefusesTheWholeFileOnAnyFault) {
    // Leaves out ended_ms and lazy and sets after to null, which must read as an open, non-lazy
    // turn. The unknown key holds a nested array and object, so skipping it means skipping a whole
    // value.
    auto open = turns_parse(R"([{"id":"1","session":"s","repo":"/r","kind":"turn","label":"","started_ms":1,
                                 "before":"t","files":[],"after":null,"unknown":[1,{"x":2}]}])");
    ASSERT_TRUE(open.has_value()) << open.error();
    ASSERT_EQ(open->size(), 1u);
    EXPECT_FALSE((*open)[0].after.has_value());
    EXPECT_FALSE((*open)[0].ended_ms.has_value());
    EXPECT_FALSE((*open)[0].lazy);

    // The array form goes by position, in the same field order as turn_json. Its file entries may
    // mix both forms, here a pair followed by an object.
    auto arrays = turns_parse(
        R"([["2","s","/r","revert","undo",2,3,"t","u",[["M","a.txt"],{"status":"A","path":"b"}],true]])");
    ASSERT_TRUE(arrays.has_value()) << arrays.error();
    const Turn& turn = (*arrays)[0];
    EXPECT_EQ(turn.kind, "revert");
    EXPECT_EQ(turn.ended_ms, 3u);
    EXPECT_EQ(turn.after, "u");
    ASSERT_EQ(turn.files.size(), 2u);
    EXPECT_EQ(turn.files[0].status, "M");
    EXPECT_EQ(turn.files[1].path, "b");
    EXPECT_TRUE(turn.lazy);

    // A valid turn goes before each fault, so a reader that kept what it had parsed so far would
    // fail here.
    const std::string good = turn_json("/r", "[]", 10);
    // Leaving out lazy is accepted above, but an explicit null for it is a fault. The full array
    // form has 11 fields; the last two entries have 9 and 12.
    const char* faults[] = {
        R"({"id":"1","session":"s","repo":"/r","kind":"turn","started_ms":1,"before":"t","files":[]})", // no
                                                                                                        // label
        R"({"id":"1","id":"1","session":"s","repo":"/r","kind":"turn","label":"","started_ms":1,"before":"t","files":[]})",
        R"({"id":"1","session":"s","repo":"/r","kind":"turn","label":"","started_ms":1,"before":"t","files":[],"lazy":null})",
        R"({"id":"1","session":"s","repo":"/r","kind":"turn","label":"","started_ms":-1,"before":"t","files":[]})",
        R"({"id":"1","session":"s","repo":"/r","kind":"turn","label":"","started_ms":1.5,"before":"t","files":[]})",
        R"({"id":"1","session":"s","repo":"/r","kind":"turn","label":"","started_ms":1,"before":"t","files":[{"status":"M"}]})",
        R"(["1","s","/r","turn","",1,null,"t",null])", // too few fields
        R"(["1","s","/r","turn","",1,null,"t",null,[],false,"more"])",
    };
    for (const char* fault : faults) {
        EXPECT_FALSE(turns_parse("[" + good + "," + fault + "]").has_value()) << fault;
    }
    // Only whitespace may surround the outer array.
    EXPECT_FALSE(turns_parse("[" + good + "] x").has_value());
    EXPECT_TRUE(turns_parse(" [" + good + "] \n").has_value());
}

TEST(TurnStore, SessionFileNamesKeepOnlyLettersDigitsDashAndUnderscore) {
    EXPECT_EQ(session_file_name("ab-C_9"), "ab-C_9.json");
    // Slashes, dots and spaces are dropped rather than replaced, so the name cannot step out of
    // the turns folder.
    EXPECT_EQ(session_file_name("a/../b c"), "abc.json");
    // When no character survives, the result is the bare extension and not an error.
    EXPECT_EQ(session_file_name("\u00e9/."), ".json");
}

TEST(TurnStore, SessionTurnReposNewestFirstOnceAndOnlyExistingFolders) {
    TempDir dir;
    TurnsFolder turns(dir / "turns");
    fs::create_directories(turns.path());
    for (const char* name : {"one", "two", "three"})
        fs::create_directories(dir / name);
    std::string one = (dir / "one").string(), two = (dir / "two").string(), three = (dir / "three").string();
    const std::string changed = R"([{"status":"M","path":"f"}])";
    // Oldest first, as stored; the newest turns are at the end.
    std::vector<std::string> list = {
        turn_json(three, changed, 1),
        turn_json(two + "/", changed, 2),               // the same folder as `two` below
        turn_json((dir / "gone").string(), changed, 3), // no longer there
        turn_json(one, "[]", 4),                        // changed nothing
        turn_json(two, changed, 5),
        // Still open.
        R"({"id":"6","session":"s1","repo":")" + one +
            R"(","kind":"turn","label":"","started_ms":6,"before":"x","after":null,"files":[]})",
    };
    std::string text = "[";
    for (size_t i = 0; i < list.size(); ++i)
        text += (i ? "," : "") + list[i];
    write_text(turns.path() / "s1.json", text + "]");

    // Read from the newest: 6 is open, 5 gives two, 4 has no files, 3 has lost its folder, 2 is
    // two again once the trailing slash is ignored, and 1 gives three. With a limit of 1 the walk
    // yields just two.
    EXPECT_EQ(session_turn_repos(turns, "s1", 6), (std::vector<std::string>{two, three}));
    EXPECT_EQ(session_turn_repos(turns, "s1", 1), (std::vector<std::string>{two}));
    EXPECT_TRUE(session_turn_repos(turns, "nobody", 6).empty());

    // Only the newest 40 turns count.
    text = "[" + turn_json(three, changed, 1);
    // This makes 41 turns with three only in the oldest. The limit of 6 has room for it, so its
    // absence comes from the 40-turn window.
    for (uint64_t ms = 2; ms <= 41; ++ms)
        text += "," + turn_json(two, changed, ms);
    write_text(turns.path() / "s1.json", text + "]");
    EXPECT_EQ(session_turn_repos(turns, "s1", 6), (std::vector<std::string>{two}));
}

TEST(TurnStore, WritesTheExactCompactFormThatItReadsBack) {
    // The repo holds JSON escapes for a backslash and quotes, plus an unescaped é; all must come
    // back byte for byte. The second turn shows that an open turn is written with explicit nulls
    // for ended_ms and after.
    std::string text = "[" + turn_json(R"(/r/\\ \"q\" é)", R"([{"status":"M","path":"a b.txt"}])", 7) + "," +
                       R"({"id":"9","session":"s1","repo":"/r","kind":"turn","label":"","started_ms":9,)"
                       R"("ended_ms":null,"before":"t","after":null,"files":[],"lazy":true}])";
    auto parsed = turns_parse(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(turns_serialize(*parsed), text);
    EXPECT_EQ(turns_serialize({}), "[]");
}

TEST(TurnStore, AppendedTurnsGetRisingIdsAndTheFileKeepsTheNewest100) {
    std::vector<Turn> list;
    append_turn(list, Turn{});
    append_turn(list, Turn{}); // within the same millisecond, or the clock went back
    // Puts a copy of the last turn far in the future, so the next append cannot use the clock and
    // must take the last started_ms plus one.
    list.push_back(list.back());
    list.back().started_ms += 1'000'000'000'000;
    append_turn(list, Turn{});
    ASSERT_EQ(list.size(), 4u);
    // Allows up to a second between the stamping and this check.
    EXPECT_GE(list[0].started_ms + 1000, static_cast<uint64_t>(now_ms()));
    EXPECT_GT(list[1].started_ms, list[0].started_ms);
    EXPECT_EQ(list[3].started_ms, list[2].started_ms + 1);
    EXPECT_EQ(list[3].id, std::to_string(list[3].started_ms));

    TempDir dir;
    TurnsFolder turns(dir.path());
    TurnsUpdate update;
    for (uint64_t ms = 1; ms <= 100; ++ms)
        update.list.push_back(turns_parse("[" + turn_json("/r", "[]", ms) + "]").value()[0]);
    // Saving, reloading and appending share one lock, as a real read-change-write of a session's
    // file must.
    turns.with_lock("s1", [&](const fs::path& folder) {
        save_turns(folder, "s1", update);
        update = load_turns_for_update(folder, "s1");
        EXPECT_FALSE(update.in_the_way);
        append_turn(update.list, Turn{});
        save_turns(folder, "s1", update);
    });
    std::vector<Turn> kept = load_turns(turns, "s1");
    ASSERT_EQ(kept.size(), 100u);
    // The append made 101 turns, so saving dropped id 1. Ids 2 to 100 now sit at indexes 0 to 98,
    // with the new turn last.
    EXPECT_EQ(kept.front().id, "2");
    EXPECT_EQ(kept[98].id, "100");
    EXPECT_FALSE(fs::exists(dir / "s1.json.tmp"));
}

} // namespace
