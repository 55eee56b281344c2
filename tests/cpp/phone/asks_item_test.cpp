// What phones are shown of a permission question and what Claude Code is answered for each answer.
#include "phone/asks/asks_item.hpp"

#include <gtest/gtest.h>

namespace {

// Builds the hook payload. An empty tool and null suggestions leave their keys out altogether,
// while tool_input is set even when it is null, so the tests can tell a missing field from an
// empty one.
Json question(const std::string& tool, Json input, Json suggestions = nullptr) {
    Json payload = {{"hook_event_name", "PermissionRequest"}, {"session_id", "s1"}};
    if (!tool.empty())
        payload["tool_name"] = tool;
    payload["tool_input"] = std::move(input);
    if (!suggestions.is_null())
        payload["permission_suggestions"] = std::move(suggestions);
    return payload;
}

// Repeats a whole piece of text. The string constructor repeats only a single char, and é takes
// two bytes in UTF-8.
std::string repeat(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A suggestion that changes the mode and adds no rule, so it must not lead to an always answer.
const Json write_mode = Json::parse(R"([{"type":"setMode","mode":"acceptEdits","destination":"session"}])");

TEST(AskItem, ShowsEachToolAsItsKindTitleAndContent) {
    // Three edits have an old text of 3000 letters, which is shown as 2500 and an ellipsis and
    // marks the item as cut. The fourth has two empty texts and adds no lines to the detail.
    Json edits = Json::array();
    for (int i = 0; i < 3; ++i)
        edits.push_back({{"old_string", std::string(3000, 'o')}, {"new_string", "n"}});
    edits.push_back({{"old_string", ""}, {"new_string", ""}});
    // Longer than the 80 letters a title shows of a tool name.
    std::string tool100(100, 't');
    struct Case {
        const char* what;
        Json payload;
        std::string expected; // the item without id, session and tool
    } cases[] = {
        {"bash", question("Bash", {{"command", "npm test"}}),
         R"({"kind":"permission","title":"Claude wants to run","detail":"npm test","always":false})"},
        {"write", question("Write", {{"file_path", "/p/a.txt"}, {"content", "hi\n"}}, write_mode),
         R"({"kind":"permission","title":"Claude wants to write","detail":"/p/a.txt\n\nhi\n","always":false})"},
        {"edit", question("Edit", {{"file_path", "a.c"}, {"old_string", "x"}, {"new_string", "y"}}),
         R"({"kind":"permission","title":"Claude wants to edit","detail":"a.c\n\n- x\n+ y","always":false})"},
        {"multi edit of 4: 2,500 each, the empty edit left out",
         question("MultiEdit", {{"file_path", "m.c"}, {"edits", edits}}),
         R"({"kind":"permission","title":"Claude wants to edit","detail":"m.c)" +
             repeat("\\n\\n- " + std::string(2500, 'o') + "\u2026\\n+ n", 3) +
             R"(","cut":true,"always":false})"},
        {"notebook", question("NotebookEdit", {{"notebook_path", "n.ipynb"}, {"new_source", "print(1)"}}),
         R"j({"kind":"permission","title":"Claude wants to edit","detail":"n.ipynb\n\n- \n+ print(1)","always":false})j"},
        {"plan", question("ExitPlanMode", {{"plan", "# Plan\n\n**bold**"}}),
         R"({"kind":"plan","title":"Claude has a plan for you to review","html":"<h1>Plan</h1>\n<p><strong>bold</strong></p>\n","always":false})"},
        {"question", question("AskUserQuestion", {{"questions", Json::parse(R"([{"question":"Which?"}])")}}),
         R"({"kind":"question","title":"Claude asks","questions":[{"question":"Which?"}],"always":false})"},
        {"lower-case bash is another tool", question("bash", {{"command", "ls"}}),
         R"({"kind":"permission","title":"Claude wants to use bash","detail":"{\n  \"command\": \"ls\"\n}","always":false})"},
        {"a long tool name is clipped in the title only", question(tool100, nullptr),
         R"({"kind":"permission","title":"Claude wants to use )" + std::string(80, 't') + "\u2026" +
             R"(","detail":"null","always":false})"},
        {"no tool name", question("", Json::object()),
         R"({"kind":"permission","title":"Claude wants to use a tool","detail":"{}","always":false})"},
    };
    // Id, session and tool are checked on their own and then erased, so the table holds just what
    // differs. The rest is compared as dumped text, which also fixes the order of the keys.
    for (const auto& c : cases) {
        Json item = ask_item(3, "tab", c.payload);
        EXPECT_EQ(item["id"], 3) << c.what;
        EXPECT_EQ(item["session"], "tab") << c.what;
        for (const char* key : {"id", "session", "tool"})
            item.erase(key);
        EXPECT_EQ(json_dump(item), c.expected) << c.what;
    }
    // The tool field keeps all 100 letters; only the title is clipped. Without a name the field
    // says "a tool", the words the title uses.
    EXPECT_EQ(ask_item(1, "", question(tool100, nullptr))["tool"], tool100);
    EXPECT_EQ(ask_item(1, "", question("", nullptr))["tool"], "a tool");
    // The whole item once, with the three keys the loop above erases, in the order phones receive
    // them.
    EXPECT_EQ(json_dump(ask_item(1, "s", question("Bash", {{"command", "npm test"}}))),
              R"({"id":1,"session":"s","tool":"Bash","kind":"permission","title":"Claude wants to run",)"
              R"("detail":"npm test","always":false})");
}

TEST(AskItem, LongTextsAreCutAtTheirLimitsAndThenOfferNoAlways) {
    // An allow rule that would offer always for each payload below, so where always is false the
    // cut is the reason.
    Json allow = Json::parse(R"([{"type":"addRules","behavior":"allow","destination":"session",
                                  "rules":[{"toolName":"Bash","ruleContent":"x"}]}])");
    // The limits count characters, not bytes: 20000 é are 40000 bytes and still pass whole, and
    // one more é is cut. The limit depends on the tool: for one without a layout of its own, an
    // input of 10000 letters is already too long.
    struct Case {
        Json payload;
        bool cut;
    } cases[] = {
        {question("Bash", {{"command", repeat("é", 20000)}}, allow), false},
        {question("Bash", {{"command", repeat("é", 20001)}}, allow), true},
        {question("Write", {{"file_path", "f"}, {"content", std::string(20001, 'c')}}, allow), true},
        {question("ExitPlanMode", {{"plan", std::string(40001, 'p')}}, allow), true},
        {question("Other", {{"x", std::string(10000, 'x')}}, allow), true},
    };
    // A cut text turns always off, as the phone did not show all that would be allowed for good.
    // The rule text stays in the item either way.
    for (const auto& c : cases) {
        Json item = ask_item(1, "s", c.payload);
        EXPECT_EQ(item.contains("cut"), c.cut) << c.payload.dump().substr(0, 80);
        EXPECT_EQ(item["always"], !c.cut);
        EXPECT_EQ(item["rule"], "Bash(x), for this session only");
    }
    // Looks at the first two cases by index, so they have to stay at the head of the table.
    Json whole = ask_item(1, "s", cases[0].payload);
    EXPECT_EQ(whole["detail"], repeat("é", 20000));
    Json cut = ask_item(1, "s", cases[1].payload);
    // The ellipsis is added after the 20000 characters that are kept and does not count towards
    // them.
    EXPECT_EQ(cut["detail"], repeat("é", 20000) + "\u2026");

    // Questions are measured in bytes of compact JSON: [{"q":"…"}] is 10 bytes around the text.
    for (size_t text : {19990, 19991}) {
        // With 19990 letters the JSON is exactly 20000 bytes and passes; with 19991 it is 20001.
        // Questions over the limit are left out whole, since a part of them could not be answered.
        Json item =
            ask_item(1, "s",
                     question("AskUserQuestion",
                              {{"questions", Json::array({{{"q", std::string(text, 'q')}}})}}, allow));
        bool over = text == 19991;
        EXPECT_EQ(item.contains("questions"), !over) << text;
        EXPECT_EQ(item.contains("cut"), over) << text;
        EXPECT_EQ(item["always"], !over) << text;
    }
}

// Pairs what Claude Code suggests with the always flag and the rule text. An addRules entry that
// allows turns always on, while a deny rule, a mode change or suggestions that are not an array do
// not. An unknown destination and a missing one share the same general wording.
TEST(AskItem, TheRuleNamesWhatAnAlwaysAnswerKeepsAndWhere) {
    struct Case {
        std::string suggestions;
        bool always;
        // Empty means the item must have no rule key. That happens even where always is true, when
        // none of the rules names a tool.
        std::optional<std::string> rule;
    } cases[] = {
        {R"([{"type":"addRules","behavior":"allow","destination":"localSettings",
              "rules":[{"toolName":"Bash","ruleContent":"npm test:*"},{"toolName":"Read"}]}])",
         true, "Bash(npm test:*), Read, kept in this project's local settings"},
        {R"([{"type":"addRules","behavior":"allow","destination":"userSettings","rules":[{"toolName":"A"}]}])",
         true, "A, kept in your own settings, for every project"},
        {R"([{"type":"addRules","behavior":"allow","destination":"projectSettings","rules":[{"toolName":"A"}]}])",
         true, "A, kept in this project's settings"},
        {R"([{"type":"addRules","behavior":"allow","destination":"cliArg","rules":[{"toolName":"A"}]}])",
         true, "A, kept in Claude's settings"},
        {R"([{"type":"addRules","behavior":"allow","rules":[{"toolName":"A","ruleContent":""},{"ruleContent":""}]}])",
         true, "A, kept in Claude's settings"},
        {R"([{"type":"addRules","behavior":"allow","rules":[{"ruleContent":""}]}])", true, std::nullopt},
        {R"([{"type":"addRules","behavior":"deny","rules":[{"toolName":"A"}]},
             {"type":"setMode","mode":"acceptEdits","destination":"session"}])",
         false, std::nullopt},
        {R"({"type":"addRules","behavior":"allow"})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The command is short, so no cut can be what turns always off here.
        Json item = ask_item(1, "s", question("Bash", {{"command", "x"}}, Json::parse(c.suggestions)));
        EXPECT_EQ(item["always"], c.always) << c.suggestions;
        EXPECT_EQ(item.contains("rule") ? std::optional<std::string>(item["rule"]) : std::nullopt, c.rule)
            << c.suggestions;
    }
    // Joined in full, 200 names would be 200 * 4 + 199 * 2 = 1198 characters. The list is cut
    // after 600, which is 100 times "Tool, ", and the place where the rule is kept still follows
    // the ellipsis.
    Json many = Json::array();
    for (int i = 0; i < 200; ++i)
        many.push_back({{"toolName", "Tool"}});
    auto long_rule = ask_rule_text({{"rules", many}, {"destination", "session"}});
    ASSERT_TRUE(long_rule);
    EXPECT_EQ(*long_rule, repeat("Tool, ", 100) + "\u2026, for this session only");
}

TEST(AskReply, EachAnswerGivesClaudeCodeItsReply) {
    Json suggestion = Json::parse(R"({"type":"addRules","behavior":"allow","destination":"session",
                                      "rules":[{"toolName":"Bash","ruleContent":"npm test"}]})");
    // The same command with and without a suggestion. Always on the plain one has no rule to keep,
    // so it becomes a simple allow.
    Json bash = question("Bash", {{"command", "npm test"}}, Json::array({suggestion}));
    Json plain = question("Bash", {{"command", "npm test"}});
    Json asked = question("AskUserQuestion", {{"questions", Json::parse(R"([{"question":"Which?"}])")}});
    const std::string allow =
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
    // A deny message is trimmed and loses its control characters apart from the line break: the
    // bell, U+0085 and the tab all go. One that is blank or not a string gives the plain refusal.
    // A pick needs an object of answers and the tool that asks questions. What cannot be used
    // gives {}, which decides nothing.
    struct Case {
        // Refers to the payloads above, so they have to outlive the table.
        const Json& payload;
        std::string args;
        std::string reply;
    } cases[] = {
        {bash, R"({"how":"allow"})", allow},
        {plain, R"({"how":"always"})", allow},
        {bash, R"({"how":"always"})",
         R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedPermissions":[)" +
             json_dump(suggestion) + "]}}}"},
        {bash, R"({"how":"deny","message":"  use yarn "})",
         R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Refused from the phone: use yarn"}}})"},
        {bash, R"({"how":"deny","message":" \t "})",
         R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Refused from the phone."}}})"},
        {bash, R"({"how":"deny","message":"a\u0007\u0085b\nc\td"})",
         R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Refused from the phone: ab\ncd"}}})"},
        {bash, R"({"how":"deny","message":5})",
         R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Refused from the phone."}}})"},
        {asked, R"({"how":"pick","answers":{"Which?":"B"}})",
         R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedInput":{"questions":[{"question":"Which?"}],"answers":{"Which?":"B"}}}}})"},
        {asked, R"({"how":"pick","answers":["B"]})", "{}"},
        {bash, R"({"how":"pick","answers":{"Which?":"B"}})", "{}"},
        {bash, R"({"how":"maybe"})", "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_dump(ask_reply(c.payload, Json::parse(c.args))), c.reply) << c.args;

    // 2000 of the 3000 letters are kept. The closing quote in the search proves that nothing
    // follows them, not even an ellipsis.
    std::string reason = json_dump(ask_reply(bash, {{"how", "deny"}, {"message", std::string(3000, 'r')}}));
    EXPECT_NE(reason.find("Refused from the phone: " + std::string(2000, 'r') + "\""), std::string::npos);
}

} // namespace
