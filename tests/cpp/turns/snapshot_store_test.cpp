// The snapshot store of a folder: names, recording with its skip, labels and clock, pruning, the
// limits of automatic snapshots, and the ref listing.
#include "core/time.hpp"
#include "snapshot_fixture.hpp"
#include "support/temp.hpp"
#include "turns/history_state.hpp"
#include "turns/snapshot_store.hpp"

namespace fs = std::filesystem;

namespace {

// Names are built from the folder's text alone: none of these folders has to exist, and the
// expectations cover separators, letter case, dropped characters and length.
TEST(SnapshotStore, StoreNamesFollowTheFolderText) {
    HistoryState history("/data/history");
    auto name = [&](const char* folder) { return history_store_path(history, folder).filename().string(); };
    // The one complete name pinned here. The checks below compare names with each other or look at
    // a prefix or a length, so a change to the digits or the suffix shows here first.
    EXPECT_EQ(history_store_path(history, "a"), fs::path("/data/history/a-af63dc4c8601ec8c.git"));
    EXPECT_EQ(name("/a/b"), name("/a/b/"));
    EXPECT_EQ(name("/a/b"), name("\\a\\b"));
    EXPECT_NE(name("/a/b"), name("/A/b"));
    EXPECT_TRUE(name("/work/my project (2)").starts_with("myproject2-")) << name("/work/my project (2)");
    // The readable part is cut to 40 characters: the 60 x's come out as 40, directly followed by
    // the dash.
    EXPECT_TRUE(name(("/w/" + std::string(60, 'x')).c_str()).starts_with(std::string(40, 'x') + "-"));
    // None of these folders leaves a usable character for the readable part, so the name starts at
    // its dash: 1 for the dash, 16 digits and 4 for ".git", 21 in all.
    for (const char* nameless : {"/", "/w/\xc3\xa9\xc3\xa9", "/w/.."})
        EXPECT_EQ(name(nameless).size(), 1 + 16 + 4) << nameless;
}

TEST(SnapshotStore, RefListingLinesThatAreNotSnapshotsAreDropped) {
    // The literals are split after \x1f because a hex escape takes every hex digit that follows:
    // "\x1fc2" would be read as one oversized escape. Where an x follows, no split is needed.
    std::string text = "refs/snap/000000000000002-auto\x1f"
                       "c2\x1f"
                       "Before: two\r\n"
                       "refs/snap/000000000000001-manual\x1f"
                       "c1\n"
                       "no separator\n"
                       "refs/snap/nodash\x1f"
                       "c\x1fx\n"
                       "refs/snap/12a-auto\x1f"
                       "c\x1fx\n"
                       "refs/snap/-auto\x1f"
                       "c\x1fx\n"
                       "refs/snap/99999999999999999999-auto\x1f"
                       "c\x1fx\n"
                       "refs/snap/+7-safety\x1f"
                       "c7\x1f"
                       "Before restoring: x\n";
    auto refs = history_parse_refs(text);
    // Three of the eight lines survive. Dropped are the one without a separator, the name without
    // a dash, the times "12a" and "" and the twenty nines, which overflow 64 bits.
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].refname, "refs/snap/000000000000002-auto");
    EXPECT_EQ(refs[0].commit, "c2");
    // The carriage return before the line end is not part of the label.
    EXPECT_EQ(refs[0].label, "Before: two");
    EXPECT_EQ(refs[0].time_ms, 2u);
    EXPECT_EQ(refs[1].kind, "manual");
    // A line with only a name and a commit is still a snapshot; its label is empty.
    EXPECT_EQ(refs[1].label, "");
    EXPECT_EQ(refs[2].kind, "safety");
    // A leading plus is accepted in the time, so "+7" reads as 7.
    EXPECT_EQ(refs[2].time_ms, 7u);
}

class Store : public SnapshotFixture {
protected:
    // Members initialise in the order they are declared, and `store` is computed from `history`
    // and `dir`, which comes from `folder`. Moving one above what it uses would read an object not
    // yet built.
    HistoryState history{git / "data" / "history"};
    fs::path folder = git.script("folder", "printf 'one\\n' > a.txt");
    std::string dir = folder.string();
    fs::path store = history_store_path(history, dir);

    // Only the parent of the stores is made. The store itself must not appear here, since a test
    // below expects it to be absent while history is off.
    Store() { fs::create_directories(git / "data" / "history"); }

    std::string tree() { return history_store_open(history, dir, false).value().value(); }
    // The second `value()` fails the test when the commit was skipped. Use it with "auto" or
    // "safety" only when the store is empty or the folder has changed; manual snapshots of an
    // unchanged folder go through.
    Snapshot record(const std::string& label, const std::string& kind = "manual") {
        return history_commit(history, dir, tree(), label, kind).value().value();
    }
    std::string refs() {
        return git.output(folder, "git --git-dir='" + store.string() +
                                      "' for-each-ref --format='%(refname:short)' refs/snap");
    }
    // Names the store's newest commit `ref` as well.
    void add_ref(const std::string& ref) {
        // Sorting by name finds the newest snapshot because the times in the names are padded with
        // zeros to one width. The store must already hold a snapshot, or the inner command gives
        // no commit to name.
        git.output(folder,
                   "git --git-dir='" + store.string() + "' update-ref " + ref + " $(git --git-dir='" +
                       store.string() +
                       "' for-each-ref --count=1 --sort=-refname --format='%(objectname)' refs/snap)");
    }
};

TEST_F(Store, AutomaticSnapshotsOfAnUnchangedFolderAreSkippedManualOnesNot) {
    Snapshot first = record("first", "auto");
    EXPECT_EQ(read_text(store / "folder.txt"), dir);
    EXPECT_EQ(history_commit(history, dir, tree(), "again", "auto").value(), std::nullopt);
    EXPECT_EQ(history_commit(history, dir, tree(), "again", "safety").value(), std::nullopt);
    Snapshot manual = record("by hand");
    Snapshot manual_again = record("by hand");
    // Strictly greater, even though several snapshots may be taken within one millisecond: equal
    // times would leave their order undecided.
    EXPECT_GT(manual.time_ms, first.time_ms);
    EXPECT_GT(manual_again.time_ms, manual.time_ms);
    write_text(folder / "a.txt", "two\n");
    ASSERT_TRUE(history_commit(history, dir, tree(), "changed", "auto").value().has_value());

    auto refs = history_list_refs(history, dir, store);
    // first, both manual ones and "changed"; the two skipped calls left no ref. The list runs from
    // newest to oldest, so index 3 is the first one.
    ASSERT_EQ(refs.size(), 4u);
    EXPECT_EQ(refs[0].label, "changed");
    EXPECT_EQ(refs[3].commit, first.id);
    EXPECT_EQ(git.output(folder, "git --git-dir='" + store.string() + "' log -1 --format='%an <%ae> %at' " +
                                     first.id),
              "Tallowbrook <tallowbrook@localhost> " + std::to_string(first.time_ms / 1000));
    // The folder spelled another way maps to the same store; folder.txt keeps the first text.
    record("other spelling");
    EXPECT_EQ(history_list_refs(history, dir + "/", store).size(), 5u);
    EXPECT_EQ(read_text(store / "folder.txt"), dir);
}

TEST_F(Store, LabelsBecomeOneLineMessages) {
    struct Case {
        std::string label, message;
    } cases[] = {
        {"one\ntwo", "one"},
        {"  spaced  \r\nnext", "spaced"},
        {" \t\nlater lines", "Snapshot"},
        {"", "Snapshot"},
        {std::string(200, 'y'), std::string(140, 'y')},
    };
    // Each accent is one character of two bytes, so this is 200 characters in 400 bytes. The cut
    // is at 140 characters, which is 280 bytes; counting bytes would leave only 70 characters.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xc3\xa9";
    for (const Case& c : cases)
        EXPECT_EQ(record(c.label).label, c.message) << c.label;
    EXPECT_EQ(record(accents).label, accents.substr(0, 280));
    EXPECT_EQ(history_list_refs(history, dir, store).front().label, accents.substr(0, 280));
}

TEST_F(Store, ANewSnapshotIsAlwaysNewerThanTheNewestOne) {
    record("now");
    // One year ahead in milliseconds. The result has 13 digits, so the "00" in front pads it to
    // the 15 of an ordinary name.
    uint64_t future = static_cast<uint64_t>(now_ms()) + 1000ull * 86400 * 365;
    add_ref("refs/snap/00" + std::to_string(future) + "-manual");
    // The clock is behind the newest ref, so the time comes from that ref plus one rather than
    // from the clock.
    EXPECT_EQ(record("after").time_ms, future + 1);
}

TEST_F(Store, PruningKeepsManualSnapshotsAndGoesByAgeAndCount) {
    history.config_save(1, true);
    record("seed");
    // This time lies in January 1970, far beyond the one day kept, so the automatic ref must go by
    // age while its manual twin stays.
    add_ref("refs/snap/000001000000000-auto");
    add_ref("refs/snap/000001000000000-manual");
    // 400 recent manual snapshots above one recent automatic snapshot: it is the 401st newest.
    uint64_t now = static_cast<uint64_t>(now_ms());
    std::string commit = history_list_refs(history, dir, store).front().commit;
    std::string lines;
    char name[64];
    // 500 seconds old is well within the one day kept, so only the count can remove this one.
    std::snprintf(name, sizeof name, "refs/snap/%015llu-auto", static_cast<unsigned long long>(now - 500000));
    lines += std::string("create ") + name + " " + commit + "\n";
    for (int i = 0; i < 400; ++i) {
        std::snprintf(name, sizeof name, "refs/snap/%015llu-manual",
                      static_cast<unsigned long long>(now - 400000 + i));
        lines += std::string("create ") + name + " " + commit + "\n";
    }
    write_text(git / "refs.txt", lines);
    git.output(folder, "git --git-dir='" + store.string() + "' update-ref --stdin < '" +
                           (git / "refs.txt").string() + "'");
    // The seed, the two old refs, the recent automatic one and 400 manual ones.
    ASSERT_EQ(history_list_refs(history, dir, store).size(), 404u);

    // Without a change the automatic snapshot would be skipped and `record` would fail.
    write_text(folder / "a.txt", "changed\n");
    Snapshot latest = record("latest", "auto");
    auto refs = history_list_refs(history, dir, store);
    // 404 plus the latest, less the two older automatic ones. `record` is the only store call
    // since the previous count, so pruning is part of taking a snapshot.
    ASSERT_EQ(refs.size(), 403u);
    EXPECT_EQ(refs.front().commit, latest.id);
    for (const SnapshotRef& ref : refs)
        EXPECT_TRUE(ref.kind == "manual" || ref.commit == latest.id) << ref.refname;
    EXPECT_EQ(refs.back().refname, "refs/snap/000001000000000-manual");
}

TEST_F(Store, AutomaticSnapshotsWaitForHistoryAndForSmallRepositories) {
    history.config_save(30, false);
    EXPECT_EQ(history_tree_before_prompt(history, dir).value(), std::nullopt);
    EXPECT_FALSE(fs::exists(store));
    record("by hand while off");
    history.config_save(30, true);
    EXPECT_TRUE(history_tree_before_prompt(history, dir).value().has_value());

    // The 30001 entries (0 to 30000) all name one empty blob and exist only in the index, which
    // makes a large repository without writing its files.
    fs::path big = git.script("big", R"SH(
git init -q
blob=$(git hash-object -w /dev/null)
seq 0 30000 | awk -v b="$blob" '{ printf "100644 %s\tf%s\n", b, $1 }' | git update-index --index-info
)SH");
    ASSERT_EQ(git.output(big, "git ls-files | wc -l"), "30001");
    EXPECT_EQ(history_tree_before_prompt(history, big.string()).value(), std::nullopt);
    EXPECT_FALSE(fs::exists(history_store_path(history, big.string())));
    // Opening the store directly is not held to the size limit. Once the store exists, the
    // automatic path accepts the same folder that it declined above.
    ASSERT_TRUE(history_store_open(history, big.string(), false).value().has_value());
    EXPECT_TRUE(history_tree_before_prompt(history, big.string()).value().has_value());
}

TEST(HistoryConfigFile, OnlyAWholeValidObjectReplacesTheDefaults) {
    TempDir dir;
    struct Case {
        const char* text;
        bool enabled;
        uint32_t keep_days;
    } cases[] = {
        {R"({"enabled":false,"keep_days":7,"other":1})", false, 7},
        {R"({"enabled":true,"keep_days":0})", true, 0},
        {R"( {"keep_days":4294967295,"enabled":false} )", false, 4294967295u},
        {R"({"enabled":false})", true, 30},
        {R"({"enabled":false,"keep_days":7,"keep_days":8})", true, 30},
        {R"({"enabled":false,"keep_days":4294967296})", true, 30},
        {R"({"enabled":false,"keep_days":-1})", true, 30},
        {R"({"enabled":false,"keep_days":7.5})", true, 30},
        {R"({"enabled":"no","keep_days":7})", true, 30},
        {R"({"enabled":false,"keep_days":7} x)", true, 30},
        {"[]", true, 30},
    };
    // A bad file is rejected whole: the rejected objects say false or "no" for enabled, so a
    // partly used one would differ from the defaults of true and 30. 4294967295 is the largest
    // 32-bit value and is accepted; one more is not.
    for (const Case& c : cases) {
        write_text(dir / "config.json", c.text);
        HistoryConfig config = history_config_load(dir.path());
        EXPECT_EQ(config.enabled, c.enabled) << c.text;
        EXPECT_EQ(config.keep_days, c.keep_days) << c.text;
    }
}

} // namespace
