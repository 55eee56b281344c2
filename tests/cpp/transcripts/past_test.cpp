// Past sessions summed up from their transcripts, and the working folders project folders stand for.
#include "records.hpp"
#include "support/driver.hpp"
#include "transcripts/past.hpp"
#include "transcripts/workspaces.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace records;

namespace {

// These records carry no cwd, so a transcript made of them alone yields no summary.
std::string titled(const std::string& type, const std::string& key, const Json& value) {
    return json_dump(Json{{"type", type}, {key, value}});
}

// Each case writes one transcript and checks title and first prompt apart, because a custom or AI
// title must not change the prompt that is reported.
TEST(TranscriptTitles, TitleFromCustomElseAiElseTheFirstTypedPrompt) {
    TempDir home;
    // The spaces show that trimming comes before cutting: cut first, the 160 characters would hold
    // only 157 of the x.
    const std::string long_prompt = "   " + std::string(500, 'x');
    // Has the user role, yet holds only a tool's answer, so it must not pass for a prompt.
    const Json tool_result_only =
        Json::array({{{"type", "tool_result"}, {"tool_use_id", "t"}, {"content", "x"}}});
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::string title, first_prompt;
    } cases[] = {
        {"all three",
         {user("hello"), titled("ai-title", "aiTitle", "AI"), titled("custom-title", "customTitle", "Mine")},
         "Mine",
         "hello"},
        {"ai and prompt", {user("hello"), titled("ai-title", "aiTitle", "AI")}, "AI", "hello"},
        // A later custom title that is empty wins over the earlier one, so the AI title shows.
        {"custom emptied",
         {user("<x>"), titled("custom-title", "customTitle", "Mine"), titled("ai-title", "aiTitle", "AI"),
          titled("custom-title", "customTitle", "")},
         "AI",
         ""},
        {"meta, markup and a tool result are not typed",
         {json_dump(Json{{"type", "user"}, {"isMeta", true}, {"message", {{"content", "meta"}}}}),
          user("<command-name>/clear</command-name>"), user(tool_result_only),
          user(Json::array({text("  from parts  "), text("second")}))},
         "from parts",
         "from parts"},
        {"nothing typed",
         {user("<local-command>"),
          json_dump(Json{{"type", "user"}, {"isMeta", true}, {"message", {{"content", "m"}}}})},
         "",
         ""},
        {"trimmed and cut", {user(long_prompt)}, std::string(160, 'x'), std::string(160, 'x')},
    };
    for (const Case& c : cases) {
        // The first three characters of the name make the file name, so a new case should differ
        // from the others there.
        fs::path path = home / "p" / (c.name.substr(0, 3) + ".jsonl");
        write_text(path, lines(c.lines));
        auto session = transcript_titles(path);
        ASSERT_TRUE(session) << c.name;
        // "/p" is the default cwd of user(), and each case has at least one such line; without it
        // there would be no summary to check.
        EXPECT_EQ(session->cwd, "/p") << c.name;
        EXPECT_EQ(session->title, c.title) << c.name;
        EXPECT_EQ(session->first_prompt, c.first_prompt) << c.name;
    }
}

// Only the two ends of a large transcript are searched for a cwd. The files here put one out of
// reach of both ends, one at the very end, and none at all.
TEST(TranscriptTitles, NeedsACwdInTheHeadOrTheTail) {
    TempDir home;
    // A valid record of about 1 KB without a cwd, so padding with it moves the other records but
    // adds nothing to find.
    std::string filler = json_dump(Json{{"type", "x"}, {"pad", std::string(1000, 'p')}}) + "\n";
    std::string body;
    while (body.size() < 140 * 1024)
        body += filler;
    // The cwd record gets at least 140 KiB before it and, after the next loop, some 269 KiB behind
    // it. Both distances must stay larger than what is read from either end, or the middle cwd
    // would be found.
    std::string middle = body + json_dump(Json{{"type", "x"}, {"cwd", "/middle"}}) + "\n";
    while (middle.size() < 140 * 1024 + 270 * 1024)
        middle += filler;
    write_text(home / "middle.jsonl", middle);
    // The same file with one more record: the cwd at the end is found, while "/middle" is still
    // not seen.
    write_text(home / "tail.jsonl", middle + user("late", "/tail") + "\n");
    write_text(home / "none.jsonl", lines({titled("ai-title", "aiTitle", "AI")}));
    EXPECT_FALSE(transcript_titles(home / "middle.jsonl"));
    EXPECT_FALSE(transcript_titles(home / "none.jsonl"));
    EXPECT_FALSE(transcript_titles(home / "missing.jsonl"));
    auto tail = transcript_titles(home / "tail.jsonl");
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->cwd, "/tail");
    EXPECT_EQ(tail->first_prompt, "late");
    // The size is that of the whole file, not of the parts that were read.
    EXPECT_EQ(tail->size, fs::file_size(home / "tail.jsonl"));
}

TEST(PastSessions, NewestFirstAndTheLimitCountsTranscripts) {
    TempDir home;
    fs::path projects = home / ".claude" / "projects";
    write_text(projects / "-a" / "old.jsonl", lines({user("old")}));
    write_text(projects / "-b" / "new.jsonl", lines({user("new")}));
    write_text(projects / "-b" / "nocwd.jsonl", lines({titled("ai-title", "aiTitle", "AI")}));
    // Lies deeper than the project folder, as an agent's own transcript does, and must not be
    // listed as a session.
    write_text(projects / "-b" / "new" / "subagents" / "agent-1.jsonl", lines({user("agent")}));
    // Holds a good record, but the extension is not .jsonl.
    write_text(projects / "-b" / "notes.json", lines({user("json")}));
    // The times are set after all writing, since a write would renew them. The transcript without
    // a cwd is placed between the other two, so that a limit of 2 picks it and leaves "old" out.
    set_mtime(projects / "-a" / "old.jsonl", 1'700'000'000);
    set_mtime(projects / "-b" / "new.jsonl", 1'700'000'200);
    set_mtime(projects / "-b" / "nocwd.jsonl", 1'700'000'100);

    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    EXPECT_EQ(driver.ok("past_sessions", {{"limit", 0}}), Json::array());
    Json all = driver.ok("past_sessions");
    ASSERT_EQ(all.size(), 2u) << all.dump();
    // Compared as text, which pins the names and order of the fields too. The time is the file's
    // in milliseconds: 1700000200 s becomes 1700000200000.
    EXPECT_EQ(json_dump(all[0]), R"({"id":"new","cwd":"/p","title":"new","first_prompt":"new",)"
                                 R"("modified_ms":1700000200000,"size":)" +
                                     std::to_string(fs::file_size(projects / "-b" / "new.jsonl")) + "}");
    EXPECT_EQ(all[1]["id"], "old");
    // The two newest transcripts are looked at; the one without a summary is not made up for.
    Json two = driver.ok("past_sessions", {{"limit", 2}});
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0]["id"], "new");
    // Position 0 means that the message begins with these words.
    EXPECT_EQ(driver.error("past_sessions", {{"limit", -1}}).find("invalid args `limit`"), 0u);
    EXPECT_EQ(driver.finish(), 0);
}

// Real folders below a temporary one, named back from their project folder names.
class ProjectFolders : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order of declaration.
    TempDir home;
    fs::path projects = home / ".claude" / "projects";
    fs::path u = home / "u";

    // Makes the project folder for a working folder and decodes it again. The working folder
    // itself is not created, so a test decides what is on disk to be found. The key turns "/",
    // "_", "." and spaces alike into "-", so the name alone cannot tell them apart and the answer
    // depends on which folders exist.
    std::optional<std::string> decode(const fs::path& working_folder_text) {
        fs::path entry = projects / folder_key(working_folder_text.string());
        fs::create_directories(entry);
        return project_folder_paths(entry);
    }
};

TEST_F(ProjectFolders, LongerJoinsFirstThenDashBeforeOtherSeparators) {
    // "my-app" and "my/app" have the same key. With both on disk the joined name is expected.
    fs::create_directories(u / "my-app");
    fs::create_directories(u / "my" / "app");
    fs::create_directories(u / "only_under");
    fs::create_directories(u / ".config");
    fs::create_directories(u / "new app-demo");
    // These two share a key as well, but here the joined name has seven pieces, one more than is
    // tried.
    fs::create_directories(u / "a-b-c-d-e-f-g");
    fs::create_directories(u / "a-b-c-d-e-f" / "g");
    EXPECT_EQ(decode(u / "my-app"), (u / "my-app").string());
    EXPECT_EQ(decode(u / "only_under"), (u / "only_under").string());
    EXPECT_EQ(decode(u / ".config"), (u / ".config").string());
    // Seven pieces never join into one name: the six-piece folder is found instead.
    EXPECT_EQ(decode(u / "a-b-c-d-e-f-g"), (u / "a-b-c-d-e-f" / "g").string());
    // Two different separators in one name cannot be rebuilt; neither can a folder that is gone.
    EXPECT_EQ(decode(u / "new app-demo"), std::nullopt);
    EXPECT_EQ(decode(u / "gone"), std::nullopt);
    // The root itself, and names that are not Claude Code's absolute paths, stand for nothing.
    fs::create_directories(projects / "-");
    // Has no leading dash, which the key of an absolute path gets from its first "/".
    fs::create_directories(projects / "C--Users-jane");
    EXPECT_EQ(project_folder_paths(projects / "-"), std::nullopt);
    EXPECT_EQ(project_folder_paths(projects / "C--Users-jane"), std::nullopt);
    // The name would do, but the entry is a plain file and not a folder.
    write_text(projects / "-file", "");
    EXPECT_EQ(project_folder_paths(projects / "-file"), std::nullopt);
}

// Three project folders are made, and the one whose working folder does not exist is left out.
// "my/app" exists too but shares the key of "my-app", so it is not listed beside it.
TEST_F(ProjectFolders, TheCommandListsEveryFolderThatIsThere) {
    fs::create_directories(u / "my-app");
    fs::create_directories(u / "my" / "app");
    fs::create_directories(u / ".config");
    fs::create_directories(projects / folder_key((u / "my-app").string()));
    fs::create_directories(projects / folder_key((u / ".config").string()));
    fs::create_directories(projects / folder_key((u / "gone").string()));
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    Json folders = driver.ok("project_folders");
    std::vector<std::string> got = folders.get<std::vector<std::string>>();
    // Sorted because the order of a folder listing is not fixed; "." comes before "m", hence the
    // expected order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{(u / ".config").string(), (u / "my-app").string()}));
    EXPECT_EQ(driver.finish(), 0);
}

} // namespace
