// The digest's walk: the typed prompt that opens it, the files, commands and test runs since, the
// summary; the permission mode and the picture count.
#include "digest_lines.hpp"
#include "support/dirs.hpp"
#include "support/temp.hpp"
#include "transcripts/digest.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace digest_lines;

namespace {

// Checks the `walk` part of the digest: what has happened since the last prompt the user typed. A
// prompt opens a walk, and the calls, results and replies after it add commands, files, test runs
// and a summary until another prompt starts over. Before the first prompt there is no walk and the
// value is null. Most tests build their lines by hand, one reads a recorded session, and the last
// counts pictures, which do not depend on a walk.
Json walk_of(const std::vector<std::string>& lines) {
    return session_digest_to_json(digest_of(lines))["walk"];
}

// Without a result of the same id, the command stays pending.
std::string bash(const std::string& id, const std::string& command, int second) {
    return assistant(Json::array({tool_use(id, "Bash", {{"command", command}})}), second);
}

} // namespace

TEST(DigestWalk, TheRecordedSessionGivesItsPromptFileAndSummary) {
    // A recorded transcript checks the digest against real records, not just against the shapes
    // the helpers build. Its times are fixed numbers, 263 ms apart.
    auto digest =
        digest_transcript(source_dir() / "tests/fixtures/claude-code-2.1.328/transcript-print-session.jsonl");
    Json json = session_digest_to_json(digest);
    EXPECT_EQ(
        json_dump(json["walk"]),
        json_dump({{"prompt", "write hello.txt"},
                   {"started_ms", 1797364794069ull},
                   {"ended_ms", 1797364794332ull},
                   {"files",
                    Json::array({{{"path", "/home/user/proj/hello.txt"}, {"edits", 1}, {"created", true}}})},
                   {"commands", Json::array()},
                   {"tests_run", 0},
                   {"tests_failed", 0},
                   {"tool_calls", 1},
                   {"summary", "Done: the file is written."}}));
    EXPECT_EQ(json["permission_mode"], "acceptEdits");
    EXPECT_EQ(json["images"], 0);
}

TEST(DigestWalk, CommandsFilesAndTestRunsSinceThePrompt) {
    std::vector<std::string> lines = {
        bash("old", "pytest", 1), // before any prompt: no walk to count in
        prompt("\n  first line of the prompt  \nsecond line", 2, {{"permissionMode", "plan"}}),
        bash("t1", "npx jest --watch", 3),
        results(Json::array({tool_result("t1", "1 failed", true)}), 4),
        bash("t2", "PYTEST -q", 5),
        results(Json::array({tool_result("t2", "ok")}), 6),
        bash("t3", "make check", 7),
        bash("t4", "echo detox", 8),
        assistant(Json::array({tool_use("e1", "Edit", {{"file_path", "/p/A.rs"}}),
                               tool_use("w1", "Write", {{"file_path", "/p/a.rs"}}),
                               tool_use("w2", "Write", {{"file_path", "/p/new.rs"}}),
                               tool_use("e2", "Edit", {{"file_path", "/p/new.rs"}}),
                               tool_use("n1", "NotebookEdit", {{"notebook_path", "/p/n.ipynb"}}),
                               tool_use("x1", "Edit", {{"file_path", 5}}), tool_use("r1", "Read", {})}),
                  9),
    };
    // A side chain's call must count nowhere: not in the commands, the test runs or the number of
    // calls.
    Json side = json_parse(bash("s1", "cargo test", 10)).value();
    side["isSidechain"] = true;
    lines.push_back(json_dump(side));
    lines.push_back(results(Json::array({tool_result("old", "stale", true)}), 11));
    Json walk = walk_of(lines);
    EXPECT_EQ(walk["prompt"], "first line of the prompt");
    EXPECT_EQ(walk["started_ms"], ms(2));
    // The last result answers a call from before the prompt, so it changes no command, yet its
    // time still moves the end to second 11.
    EXPECT_EQ(walk["ended_ms"], ms(11));
    // A pending command reads as `ok` until a result says otherwise. Whether it is a test is
    // judged from its words, in either case of letters: "echo detox" counts although it just
    // prints.
    EXPECT_EQ(json_dump(walk["commands"]),
              json_dump(Json::array(
                  {{{"command", "npx jest --watch"}, {"ok", false}, {"pending", false}, {"test", true}},
                   {{"command", "PYTEST -q"}, {"ok", true}, {"pending", false}, {"test", true}},
                   {{"command", "make check"}, {"ok", true}, {"pending", true}, {"test", false}},
                   {{"command", "echo detox"}, {"ok", true}, {"pending", true}, {"test", true}}})));
    // The pending "echo detox" is included with the jest and pytest runs; the jest run alone had
    // an error.
    EXPECT_EQ(walk["tests_run"], 3);
    EXPECT_EQ(walk["tests_failed"], 1);
    // Four commands and the seven calls at second 9, among them the Edit with an unusable path and
    // the Read. The early pytest and the side chain are left out.
    EXPECT_EQ(walk["tool_calls"], 11);
    // Paths that differ just in letter case are one file under its first spelling. `created`
    // follows the first call: A.rs was edited before it was written, new.rs was written first.
    EXPECT_EQ(json_dump(walk["files"]),
              json_dump(Json::array({{{"path", "/p/A.rs"}, {"edits", 2}, {"created", false}},
                                     {{"path", "/p/new.rs"}, {"edits", 2}, {"created", true}},
                                     {{"path", "/p/n.ipynb"}, {"edits", 1}, {"created", false}}})));
    EXPECT_EQ(session_digest_to_json(digest_of(lines))["permission_mode"], "plan");
}

TEST(DigestWalk, FortyCommandsAreKeptAndEveryCallCounts) {
    std::vector<std::string> lines = {prompt("run them", 1)};
    for (int i = 0; i < 50; ++i)
        lines.push_back(
            bash("c" + std::to_string(i), i == 45 ? "go test ./..." : "ls " + std::to_string(i), 2));
    lines.push_back(bash("blank", "   ", 3));
    Json walk = walk_of(lines);
    EXPECT_EQ(walk["commands"].size(), 40u);
    // The first forty are kept, not the newest: "ls 0" to "ls 39".
    EXPECT_EQ(walk["commands"][39]["command"], "ls 39");
    // Fifty commands and the blank one, which counts as a call.
    EXPECT_EQ(walk["tool_calls"], 51);
    EXPECT_EQ(walk["tests_run"], 0) << "the 46th command is not recorded, so it is no test run either";
}

TEST(DigestWalk, OnlyTypedPromptsOpenAWalk) {
    std::vector<std::string> not_prompts = {
        prompt("<command-name>/clear</command-name>", 1),
        prompt("  <local-command-stdout>x</local-command-stdout>", 1),
        prompt("Caveat: the messages below", 1, {{"isMeta", true}}),
        prompt(Json::array({text_part("look"), tool_result("t", "x")}), 1),
        prompt(Json::array({{{"type", "image"}}}), 1),
        prompt("   \n ", 1),
        assistant("an assistant string", 1),
    };
    // Each line is a transcript of its own, so no other line can have opened or hidden a walk.
    // They cover command tags, also after spaces, a meta record, a tool result beside text, a lone
    // picture, blank text and an assistant's string.
    for (const auto& line : not_prompts)
        EXPECT_TRUE(walk_of({line}).is_null()) << line;

    Json parts = Json::array({{{"type", "text"}, {"text", 3}},
                              text_part("a"),
                              text_part("b"),
                              image_part("image/png", "AA=="),
                              text_part("c")});
    // The prompt is the first text part that holds real text: the numeric one is passed over here,
    // the blank one in the next check.
    EXPECT_EQ(walk_of({prompt(parts, 1)})["prompt"], "a");
    EXPECT_EQ(walk_of({prompt(Json::array({text_part("  "), text_part("b")}), 1)})["prompt"], "b");
    EXPECT_EQ(walk_of({prompt(std::string(200, 'p'), 1)})["prompt"], std::string(159, 'p') + "…");
}

TEST(DigestWalk, ALaterPromptStartsAFreshWalkAndTheSummaryIsClipped) {
    std::string reply = "  " + std::string(1500, 'r') + "  ";
    Json walk = walk_of({
        prompt("first", 1),
        bash("c1", "ls", 2),
        prompt("second", 3),
        results(Json::array({tool_result("c1", "late", true)}), 4), // its call belongs to the old walk
        assistant(Json::array({text_part(reply)}), 5),
        assistant(Json::array({text_part("   ")}), 6),
        results(Json::array({tool_result("zz", "x"), text_part("a user text is no summary")}), 7),
    });
    EXPECT_EQ(walk["prompt"], "second");
    // The second prompt cleared the commands, so the late result of c1 finds nothing to mark as
    // failed.
    EXPECT_EQ(walk["commands"].size(), 0u);
    // The reply is trimmed and then cut at 1200 with no ellipsis, unlike the prompt. The blank
    // reply after it does not replace it, nor does the user's text.
    EXPECT_EQ(walk["summary"], std::string(1200, 'r'));
    EXPECT_EQ(walk["ended_ms"], ms(7));
}

TEST(DigestWalk, PicturesInToolResultsAreCountedOutsideSideChains) {
    Json pictures =
        Json::array({image_part("image/png", "AA=="), text_part("x"), image_part("image/jpeg", "AA==")});
    std::string side = results(Json::array({tool_result("s", pictures)}), 3, nullptr);
    Json side_json = json_parse(side).value();
    side_json["isSidechain"] = true;
    auto digest = digest_of({
        prompt(Json::array({text_part("see"), image_part("image/png", "AA==")}),
               1), // pasted: not from a tool
        results(Json::array({tool_result("a", pictures), tool_result("b", "text")}), 2),
        json_dump(side_json),
    });
    // Just the two pictures in result "a" count. With the pasted one and the side chain's two it
    // would be five.
    EXPECT_EQ(digest.images, 2u);
}
