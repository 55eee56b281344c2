// Sessions that read or edited a file, counted from their tool calls.
#include "records.hpp"
#include "support/driver.hpp"
#include "transcripts/touching.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace records;

namespace {

// A transcript line with a single tool call. The call id is the same "t" each time, so the counts
// below also show that calls sharing an id are counted separately.
std::string call(const std::string& name, const Json& input, const std::string& timestamp = "") {
    return calls(Json::array({tool_use("t", name, input)}), timestamp);
}

// GoogleTest builds a new fixture for each test, so no test sees another's transcripts. The
// folders are laid out as the program expects them under HOME, which lets a test use either the
// direct call or the driver.
class SessionsTouching : public ::testing::Test {
protected:
    TempDir home;
    // Built from home, so it must be declared after it: members are initialised in the order of
    // their declaration.
    fs::path projects = home / ".claude" / "projects";

    void transcript(const std::string& id, const std::vector<std::string>& all,
                    int64_t mtime = 1'700'000'000) {
        fs::path path = projects / "-p" / (id + ".jsonl");
        write_text(path, lines(all));
        // Set after the write, since writing the file would change its time again. The value is in
        // seconds, while the rows report milliseconds.
        set_mtime(path, mtime);
    }
    std::vector<SessionTouch> touching(const std::string& query, size_t limit = 60) {
        return sessions_touching_body(projects, query, limit);
    }
};

// The two Read calls are reads; Edit, Write and NotebookEdit make three edits. Bash and Grep name
// the same path and count as neither. The Windows path matches because case and the direction of
// slashes are ignored.
TEST_F(SessionsTouching, CountsReadsAndEditsOfMatchingPaths) {
    transcript("s1",
               {user("fix it"), call("Read", {{"file_path", "/p/src/main.rs"}}, "2026-01-01T00:00:01Z"),
                call("Read", {{"file_path", "/p/src/main.rs"}}),
                call("Edit", {{"file_path", "/p/src/main.rs"}}),
                call("Write", {{"file_path", "C:\\P\\SRC\\Main.RS"}}),
                call("NotebookEdit", {{"notebook_path", "/p/src/main.rs/nb"}}, "2026-01-01T00:00:09Z"),
                call("Bash", {{"file_path", "/p/src/main.rs"}}), call("Grep", {{"path", "/p/src/main.rs"}})});
    auto rows = touching("  SRC/main.RS ");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reads, 2u);
    EXPECT_EQ(rows[0].edits, 3u);
    EXPECT_EQ(rows[0].paths,
              (std::vector<std::string>{"/p/src/main.rs", "C:\\P\\SRC\\Main.RS", "/p/src/main.rs/nb"}));
    // This is 2026-01-01T00:00:09Z, the latest time on a matching call. The calls without a
    // timestamp don't bring it back to the file's own time.
    EXPECT_EQ(rows[0].last_ms, 1767225609000u);
    EXPECT_EQ(rows[0].cwd, "/p");
    EXPECT_EQ(rows[0].title, "fix it");
    EXPECT_EQ(touching("src\\main.rs").size(), 1u);
    // Each path here contains "rs", so the empty answer comes from the query being too short at
    // two characters.
    EXPECT_TRUE(touching("rs").empty());
    EXPECT_EQ(touching("/p/").size(), 1u); // an empty needle: every tool call line is parsed
}

// "C:\a\x.rs" and "c:/A/x.rs" differ just in case and slashes, so they share one key and the
// spelling seen first is listed. That leaves four different paths, of which three are listed,
// while the five calls all count as reads.
TEST_F(SessionsTouching, SameKeyKeptOnceAndAFourthPathCountedButNotListed) {
    transcript("s1", {call("Read", {{"file_path", "C:\\a\\x.rs"}}),
                      call("Read", {{"file_path", "c:/A/x.rs"}}), call("Read", {{"file_path", "/b/x.rs"}}),
                      call("Read", {{"file_path", "/c/x.rs"}}), call("Read", {{"file_path", "/d/x.rs"}})});
    auto rows = touching("x.rs");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reads, 5u);
    EXPECT_EQ(rows[0].paths, (std::vector<std::string>{"C:\\a\\x.rs", "/b/x.rs", "/c/x.rs"}));
    EXPECT_EQ(rows[0].last_ms, 1'700'000'000'000u); // no timestamps: the file's time
}

TEST_F(SessionsTouching, NeedleIsFoundInAsciiLowerCaseOnly) {
    // The key lower-cases "É" in full, but the raw line is lowered in ASCII only: "É" stays and the
    // line is never parsed.
    transcript("s1", {call("Read", {{"file_path", "/p/CAFÉ.txt"}})});
    // This line already holds "é", the form to which the query's "É" is lowered, so it passes the
    // raw test that the line of s1 fails.
    transcript("s2", {call("Read", {{"file_path", "/p/café.txt"}})});
    auto rows = touching("CAFÉ.txt");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "s2");
}

// Both matching files have the same modification time, so the order of the rows can come just from
// the timestamps of the calls: February before January.
TEST_F(SessionsTouching, MostRecentFirstEqualTimesInListingOrderAndTheLimit) {
    transcript("a", {call("Edit", {{"file_path", "/p/x.rs"}}, "2026-01-01T00:00:00Z")});
    transcript("b", {call("Edit", {{"file_path", "/p/x.rs"}}, "2026-02-01T00:00:00Z")});
    // The latest call of the three, but on another file, so it must not appear at the top.
    transcript("c", {call("Edit", {{"file_path", "/p/y.rs"}}, "2026-03-01T00:00:00Z")});
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    Json rows = driver.ok("sessions_touching", {{"query", "x.rs"}});
    ASSERT_EQ(rows.size(), 2u);
    // With no user message in the transcript, cwd and title stay empty and the row is still given.
    // last_ms is 2026-02-01T00:00:00Z.
    EXPECT_EQ(json_dump(rows[0]), R"({"id":"b","cwd":"","title":"","modified_ms":1700000000000,"reads":0,)"
                                  R"("edits":1,"last_ms":1769904000000,"paths":["/p/x.rs"]})");
    EXPECT_EQ(rows[1]["id"], "a");
    EXPECT_EQ(driver.ok("sessions_touching", {{"query", "x.rs"}, {"limit", 1}}).size(), 1u);
    EXPECT_EQ(driver.ok("sessions_touching", {{"query", "xr"}}), Json::array());
    EXPECT_EQ(driver.finish(), 0);
}

} // namespace
