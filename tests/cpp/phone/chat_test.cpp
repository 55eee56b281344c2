// A transcript as the phone's chat: Claude Code's records as recorded from 2.1.328, and hand-made
// lines in the same shapes for each rule.
#include "core/json.hpp"
#include "phone/chat/chat.hpp"
#include "support/dirs.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

const fs::path recorded = source_dir() / "tests/fixtures/claude-code-2.1.328/transcript-print-session.jsonl";

// Commands that were refused, interrupted, blocked by a hook, failed or succeeded, each with the
// result that was written for it.
const fs::path recorded_bash =
    source_dir() / "tests/fixtures/claude-code-2.1.328/transcript-bash-results.jsonl";

// Reads the file anew on each call, so callers can change the records they get without affecting
// another test.
std::vector<Json> recorded_lines() {
    std::vector<Json> lines;
    std::ifstream in(recorded);
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

// Records shaped like the recorded prompt and the recorded tool call, with other content.
Json user_record(const Json& content) {
    // Counted from zero, this is the recorded prompt. Only its content is replaced; the time and
    // the other fields stay, which is why the tests expect the recorded ms in items made from it.
    Json record = recorded_lines()[2];
    record["message"]["content"] = content;
    return record;
}

Json assistant_record(const Json& content) {
    // The recorded tool call, again with its other fields kept. A change to the recording that
    // moves its lines breaks this index and the one for the prompt.
    Json record = recorded_lines()[4];
    record["message"]["content"] = content;
    return record;
}

Json tool_use(const std::string& name, const Json& input) {
    // The id is fixed so that tool_result() answers it. Tests that need several calls told apart
    // build their blocks with ids of their own.
    return Json::array({{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", name}, {"input", input}}});
}

Json tool_result() {
    // Has no is_error, so it counts as a success.
    return Json::array({{{"tool_use_id", "toolu_1"}, {"type", "tool_result"}, {"content", "ok"}}});
}

class Chat : public ::testing::Test {
protected:
    // Declared before `file`, whose initialiser uses it.
    TempDir dir;
    fs::path file = dir / "s.jsonl";

    // Replaces the file's content, so a test can call it again for a new transcript. `before` goes
    // in as it is, ahead of the records, and must bring its own line ends.
    void write(const std::vector<Json>& records, const std::string& before = "") {
        std::string text = before;
        for (const Json& record : records)
            text += json_dump(record) + "\n";
        write_text(file, text);
    }

    PhoneChatPage chat(unsigned limit = 40) { return transcript_to_chat(file, limit); }

    // Each item as "who: text" or "claude: part | part", tool lines as they are, text parts as "html".
    std::vector<std::string> shown(unsigned limit = 40) {
        std::vector<std::string> out;
        for (const Json& item : chat(limit).msgs) {
            std::string line = item["who"].get<std::string>() + ": " + item["text"].get<std::string>();
            // Claude's items have an empty text and carry everything in parts, so such a line
            // reads "claude: Ran make | ", with a separator after the last part too.
            for (const Json& part : item["parts"])
                line += (part["kind"] == "tool" ? part["line"] : part["html"]).get<std::string>() + " | ";
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(Chat, TheRecordedSession) {
    // Points the fixture at the recording instead of the temporary file; nothing is written here.
    file = recorded;
    PhoneChatPage page = chat();
    EXPECT_FALSE(page.more);
    // Compares the dumped text, so the order of the keys counts as well as their values. The call
    // and the closing text share one item, and the call already reads "Wrote" because its result
    // is in the recording.
    EXPECT_EQ(
        page.msgs.dump(),
        R"([{"who":"you","ms":1797364794069,"text":"write hello.txt","parts":[]},)"
        R"({"who":"claude","ms":1797364794230,"text":"","parts":[{"kind":"tool","line":"Wrote hello.txt"},)"
        R"({"kind":"text","html":"<p>Done: the file is written.</p>\n"}]}])")
        << page.msgs.dump();
}

TEST_F(Chat, AConversationWithToolsAndNotes) {
    Json interrupted = user_record("[Request interrupted by user]");
    // Nine records become three items. The record with only a tool result makes no item, so the
    // Bash call joins the parts of the assistant record before it; the three interruptions
    // collapse into one note; the slash command and its empty output vanish.
    write({
        user_record(" fix the nav "),
        assistant_record(Json::array({{{"type", "text"}, {"text", "The nav is **broken**."}},
                                      {{"type", "tool_use"},
                                       {"id", "t1"},
                                       {"name", "mcp__github__create_issue"},
                                       {"input", Json::object()}},
                                      {{"type", "tool_use"},
                                       {"id", "t2"},
                                       {"name", "Read"},
                                       {"input", {{"file_path", "/home/user/proj/src/nav.ts"}}}}})),
        user_record(tool_result()),
        assistant_record(tool_use("Bash", {{"command", "npm test"}})),
        interrupted,
        interrupted,
        interrupted,
        user_record("<command-name>/clear</command-name>"),
        user_record("   <local-command-stdout></local-command-stdout>"),
    });
    PhoneChatPage page = chat();
    ASSERT_EQ(page.msgs.size(), 3u) << page.msgs.dump();
    EXPECT_FALSE(page.more);
    EXPECT_EQ(page.msgs[0]["who"], "you");
    EXPECT_EQ(page.msgs[0]["text"], "fix the nav");
    const Json& claude = page.msgs[1];
    EXPECT_EQ(claude["who"], "claude");
    EXPECT_EQ(claude["text"], "");
    ASSERT_EQ(claude["parts"].size(), 4u);
    EXPECT_EQ(claude["parts"][0]["kind"], "text");
    EXPECT_NE(claude["parts"][0]["html"].get<std::string>().find("<strong>broken</strong>"),
              std::string::npos);
    // The name splits at its double underscores into server and tool, and single underscores turn
    // into spaces: mcp__github__create_issue gives "github: create issue".
    EXPECT_EQ(claude["parts"][1].dump(), R"({"kind":"tool","line":"github: create issue"})");
    EXPECT_EQ(claude["parts"][2]["line"], "Read src/nav.ts");
    // The file's only result names toolu_1 as well, but it stands before this call and so does not
    // count as its result.
    EXPECT_EQ(claude["parts"][3]["line"], "Running npm test") << "no result has come";
    EXPECT_EQ(page.msgs[2].dump(), R"({"who":"note","ms":1797364794069,"text":"Interrupted","parts":[]})");
}

TEST_F(Chat, WhatTheUsersRecordsBecome) {
    // Takes the record by value, so `said` can be marked in a different way for each row and stays
    // unmarked itself.
    auto with = [](Json record, const char* key, const Json& value) {
        record[key] = value;
        return record;
    };
    Json said = user_record("said");
    // Ten characters over the 120 that a note keeps of a summary.
    std::string long_summary(130, 's');
    // The expected list below has the same order. Both summary records, one known by its flag and
    // one by its opening words, give a single note, since equal notes in a row are merged. The
    // records made from `said`, the one that mixes text with a tool result, the number and the
    // blank text leave nothing behind.
    write({
        with(user_record("anything"), "isCompactSummary", true),
        user_record("This session is being continued from a previous conversation that ran out"),
        with(user_record("hi"), "origin", {{"kind", "peer"}, {"name", "reviewer"}}),
        user_record(R"(Another Claude session sent a message: <m teammate_id="lead" summary=")" +
                    long_summary + R"(">)"),
        with(user_record("x"), "origin", {{"kind", "peer"}}),
        user_record("<task-notification><summary> Build finished </summary></task-notification>"),
        with(user_record("done"), "origin", {{"kind", "task-notification"}}),
        with(said, "isMeta", true),
        with(said, "isVisibleInTranscriptOnly", true),
        with(said, "origin", {{"kind", "hook"}}),
        with(user_record("from a human"), "origin", {{"kind", "human"}}),
        with(said, "isSidechain", true),
        user_record(Json::array({{{"type", "text"}, {"text", "with a result"}},
                                 {{"tool_use_id", "t"}, {"type", "tool_result"}, {"content", "x"}}})),
        user_record(Json::array({{{"type", "text"}, {"text", "two"}},
                                 {{"type", "image"}},
                                 {{"type", "text"}, {"text", "blocks"}}})),
        user_record(42),
        with(said, "type", "progress"),
        user_record("   "),
    });
    // Appended as raw text because write() can only produce valid lines. The broken line is
    // skipped and reading goes on, so the prompt after it still shows.
    std::ofstream(file, std::ios::app) << "{not json\n" << json_dump(user_record("after a bad line")) << "\n";
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "note: The earlier conversation was summarised to make room",
                           "note: A message from the agent reviewer",
                           "note: A message from the agent lead: " + std::string(120, 's') + "…",
                           "note: A message from another Claude session",
                           "note: Build finished",
                           "note: A background task finished",
                           "you: from a human",
                           "you: two\nblocks",
                           "you: after a bad line",
                       }));
}

TEST_F(Chat, ToolLines) {
    // The line keeps 90 characters of a command's first line: the indent goes, ten of the 100
    // letters are cut, and the second line is dropped.
    std::string long_command = std::string(100, 'c') + "\nsecond line";
    // One row for each way a line is formed, with inputs of the wrong type among them: a number as
    // summary or command, and a plain string where an object belongs.
    const std::pair<std::string, Json> calls[] = {
        {"Bash", {{"command", "  " + long_command}}},
        {"PowerShell", {{"command", "Get-Item\r\nx"}}},
        {"Edit", {{"file_path", "/home/user/proj/src/a.ts"}}},
        {"NotebookEdit", {{"notebook_path", "/elsewhere/deep/n.ipynb"}}},
        {"Read", {{"file_path", "C:\\Users\\u\\notes.md"}}},
        {"Write", {{"file_path", "/home/user/projection/x.txt"}}},
        {"Grep", {{"pattern", "TODO"}}},
        {"Glob", {{"pattern", "**/*.ts"}}},
        {"Task", {{"description", "Explore the code"}}},
        {"Skill", {{"skill", "pdf"}}},
        {"WebFetch", {{"url", "https://example.org/"}}},
        {"WebSearch", {{"query", "cmark tables"}}},
        {"SendMessage", {{"to", "lead"}, {"summary", "done"}}},
        {"SendMessage", {{"to", "lead"}, {"summary", 7}}},
        {"ExitPlanMode", Json::object()},
        {"AskUserQuestion", Json::object()},
        {"TodoWrite", Json::object()},
        {"ToolSearch", Json::object()},
        {"mcp__x", Json::object()},
        {"mcp__my_server__do_it", Json::object()},
        {"Unheard", {{"command", 5}}},
        {"Read", "not an object"},
    };
    std::vector<Json> records;
    for (const auto& [name, input] : calls)
        records.push_back(assistant_record(tool_use(name, input)));
    write(records);
    EXPECT_EQ(shown(),
              std::vector<std::string>{
                  "claude: Running " + std::string(90, 'c') +
                  "… | Running Get-Item | Editing src/a.ts | "
                  "Editing deep/n.ipynb | Read u/notes.md | Writing projection/x.txt | Searched for TODO | "
                  "Listed **/*.ts | Started an agent: Explore the code | Used the skill pdf | "
                  "Fetched https://example.org/ | Searched the web: cmark tables | "
                  "Sent a message to lead: done | Sent a message to lead | Showed its plan | "
                  "Asked you a question | mcp__x | my server: do it | Unheard | Read  | "});
}

// A file tool's line tells what was asked until its result tells what happened, so a reader of the
// phone alone never learns of a file that was not written.
TEST_F(Chat, AWriteSaysWhatWasAskedUntilItsResultSaysWhatHappened) {
    // Takes an id, unlike tool_use(), so that one record can hold several calls and each result
    // finds its own.
    auto use = [](const std::string& id, const std::string& name, const std::string& file) {
        return Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", {{"file_path", file}}}};
    };
    // The content may be a plain string or an array of text blocks; the Edit's failure below uses
    // the array form.
    auto result = [](const std::string& id, const Json& content, bool error) {
        return Json::array(
            {{{"tool_use_id", id}, {"type", "tool_result"}, {"content", content}, {"is_error", error}}});
    };
    // Longer than the 120 characters a reason may have, so its line ends in an ellipsis.
    const std::string esc =
        "The user doesn't want to proceed with this tool use. The tool use was rejected (eg. if "
        "it was a file edit, the new_string was NOT written to the file). STOP what you are "
        "doing and wait for the user to tell you how to proceed.";
    // Results arrive in later records but change the line of the call they name, where it stands.
    // The interruption between the two groups is an item of its own, so the calls after it start a
    // new claude item.
    write({
        assistant_record(Json::array({use("w1", "Write", "/home/user/proj/x.txt"),
                                      use("e1", "Edit", "/home/user/proj/a.ts"),
                                      use("w2", "Write", "/home/user/proj/esc.txt")})),
        user_record(result("w1", "Refused from the phone: use yarn\nsecond line", true)),
        user_record(result("e1",
                           Json::array({{{"type", "text"},
                                         {"text", "<tool_use_error>String to replace not found in file.\n"
                                                  "String: x</tool_use_error>"}}}),
                           true)),
        user_record(result("w2", esc, true)),
        user_record("[Request interrupted by user for tool use]"),
        assistant_record(Json::array({use("w3", "Write", "/home/user/proj/ok.txt"),
                                      use("w4", "MultiEdit", "/home/user/proj/wait.txt")})),
        user_record(result("w3", "File created successfully at: /home/user/proj/ok.txt", false)),
        user_record(result("w4", "", true)),
        assistant_record(Json::array({use("w5", "Write", "/home/user/proj/asked.txt")})),
    });
    // A reason is the first line of the error, without its tool_use_error tag. An error with empty
    // content (w4) still reads "Did not edit", only without a colon and reason, and w5, which has
    // no result, stays at "Writing".
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "claude: Did not write x.txt: Refused from the phone: use yarn | "
                           "Did not edit a.ts: String to replace not found in file. | "
                           "Did not write esc.txt: " +
                               esc.substr(0, 120) + "… | ",
                           "note: Interrupted",
                           "claude: Wrote ok.txt | Did not edit wait.txt | Writing asked.txt | ",
                       }));
}

// A command reads "Ran" once its result came, also when it failed, but not when it was refused or
// interrupted: the results Claude Code 2.1.328 wrote for each way, recorded.
TEST_F(Chat, ACommandRanOnlyWhenItsResultSaysSo) {
    std::vector<std::string> lines;
    for (const Json& item : transcript_to_chat(recorded_bash, 40).msgs)
        for (const Json& part : item["parts"])
            lines.push_back(part["line"].get<std::string>());
    // Claude Code's sentence for the user's refusal, cut as every reason is.
    const std::string rejected =
        ": " + clip_text("The user doesn't want to proceed with this tool use. The tool "
                         "use was rejected (eg. if it was a file edit, the new_string "
                         "was NOT written to the file).",
                         120);
    // The error flag alone does not decide: the touch that failed with exit code 1 did run, while
    // the one a hook blocked did not.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Did not run touch one.txt: Refused from the phone: use yarn",
                         "Did not run touch two.txt: Refused from the phone.",
                         "Did not run touch five.txt" + rejected,             // No, with a reason
                         "Did not run touch five.txt" + rejected,             // No
                         "Did not run touch three.txt" + rejected,            // Esc at the question
                         "Did not run sleep 20 && touch four.txt" + rejected, // Esc while it ran
                         "Did not run touch six.txt: PreToolUse:Bash hook error: no touching",
                         "Ran touch /nonexistent-x/a", // failed with exit code 1
                         "Ran touch seven.txt",
                     }));

    // Transcripts that do not name the denial on the record: the sentence Claude is told.
    auto result = [](const std::string& content, const char* id) {
        // Every result here is marked as an error, so only its wording can tell a refusal from a
        // command that ran and failed.
        return user_record(Json::array(
            {{{"tool_use_id", id}, {"type", "tool_result"}, {"content", content}, {"is_error", true}}}));
    };
    auto command = [](const char* id) {
        return assistant_record(Json::array(
            {{{"type", "tool_use"}, {"id", id}, {"name", "Bash"}, {"input", {{"command", "make"}}}}}));
    };
    // Four calls of the same command, told apart by id alone; the last gets no result and stays
    // "Running".
    write({command("a"), result("The user doesn't want to take this action right now.", "a"), command("b"),
           result("[Request interrupted by user for tool use]", "b"), command("c"),
           result("Exit code 2\nmake: *** No rule", "c"), command("d")});
    // Inside a tool result the interruption sentence is the reason for that call; it makes no
    // "Interrupted" note and does not split the item.
    EXPECT_EQ(shown(), std::vector<std::string>{
                           "claude: Did not run make: The user doesn't want to take this action right now. | "
                           "Did not run make: [Request interrupted by user for tool use] | Ran make | "
                           "Running make | "});
}

TEST_F(Chat, TheNewestItemsWithinLimits) {
    std::vector<Json> records;
    for (int i = 0; i < 250; ++i)
        records.push_back(user_record("prompt " + std::to_string(i)));
    write(records);
    // A limit of 0 is raised to 1, so the newest prompt still comes.
    EXPECT_EQ(shown(0), std::vector<std::string>{"you: prompt 249"});
    EXPECT_TRUE(chat(0).more);
    // The limit is lowered to 200. Of the prompts 0 to 249 the first 50 are left out, so the page
    // starts at "prompt 50": newest kept, oldest shown first.
    PhoneChatPage most = chat(1000);
    ASSERT_EQ(most.msgs.size(), 200u);
    EXPECT_EQ(most.msgs[0]["text"], "prompt 50");
    EXPECT_TRUE(most.more);
    // With exactly 200 items a limit of 200 leaves nothing out and `more` is false; one less
    // leaves one out.
    records.resize(200);
    write(records);
    EXPECT_FALSE(chat(200).more);
    EXPECT_TRUE(chat(199).more);

    // A path without a file gives an empty page and no error, as a folder does below.
    file = dir / "missing.jsonl";
    EXPECT_EQ(chat().msgs, Json::array());
    EXPECT_FALSE(chat().more);
    file = dir.path();
    EXPECT_EQ(chat().msgs, Json::array()) << "a folder";
}

TEST_F(Chat, OnlyTheLastSixMebibytesOfALongTranscript) {
    // The line the read begins in is whole JSON from any of its spaces on: dropping it is what keeps
    // "cut" out of the chat.
    std::string older = json_dump(user_record("older " + std::string(3'500'000, 'o'))) + "\n";
    // Six mebibytes are 6,291,456 bytes, fewer than the 6,500,000 spaces. The read therefore
    // starts among these spaces as long as the 30 records after them take less than about 208,000
    // bytes together.
    std::string cut = std::string(6'500'000, ' ') + json_dump(user_record("cut")) + "\n";
    std::vector<Json> newest;
    // Far fewer than the limit of 100 asked for below, so the item limit cannot be what sets
    // `more`.
    for (int i = 0; i < 30; ++i)
        newest.push_back(user_record("new " + std::to_string(i)));
    write(newest, older + cut);
    // Guards the setup: a file that fits in the read would make the checks below say nothing about
    // the cut.
    ASSERT_GT(fs::file_size(file), 10'000'000u);
    PhoneChatPage page = chat(100);
    EXPECT_TRUE(page.more) << "fewer items than the limit, but the file was read in part";
    ASSERT_EQ(page.msgs.size(), 30u);
    EXPECT_EQ(page.msgs[0]["text"], "new 0");
}

TEST(ChatText, HelpersCountCharacters) {
    // Five characters in six bytes: counting bytes would cut it. The ellipsis comes on top of the
    // limit, as the next line shows with two letters kept.
    EXPECT_EQ(clip_text("héllo", 5), "héllo");
    EXPECT_EQ(clip_text("héllo", 2), "hé…");
    EXPECT_EQ(clip_text("日本語", 1), "日…");
    // Blank lines before the text are skipped and the carriage return goes with the line end.
    EXPECT_EQ(first_line("\n  one\r\ntwo", 10), "one");
    EXPECT_EQ(first_line("ééé\nx", 2), "éé…");
    EXPECT_EQ(text_between("a [ x ] b", "[", "]"), "x");
    EXPECT_EQ(text_between("a ] [ b", "[", "]"), std::nullopt) << "the close must follow the open";
    EXPECT_EQ(text_between("a b", "[", "]"), std::nullopt);
    // Backslashes become slashes, and a folder given with a closing separator works like one
    // without.
    EXPECT_EQ(short_path("C:\\Work\\app\\src\\a.ts", "C:\\Work\\app\\"), "src/a.ts");
    EXPECT_EQ(short_path("/w/app", "/w/app"), "w/app") << "the folder itself is no path below it";
    // The folder matches only up to a separator, so "apple" is not below "app" and the path falls
    // back to its last two parts.
    EXPECT_EQ(short_path("/w/apple/a.ts", "/w/app"), "apple/a.ts");
    EXPECT_EQ(short_path("a.ts", "/w"), "a.ts");
}

} // namespace
