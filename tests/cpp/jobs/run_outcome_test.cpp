// The run's outcome from Claude Code's JSON output: status line, summary, report, error, masking.
#include "core/json.hpp"
#include "jobs/run_outcome.hpp"
#include "support/dirs.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Built through Json so that line breaks and quotes in the reply are escaped; the cases can then
// give the reply as plain text.
std::string claude_json(const std::string& result, bool is_error = false) {
    return Json{{"type", "result"}, {"result", result}, {"is_error", is_error}, {"session_id", "s-1"}}.dump();
}

// Standard error stays empty and the run is not timed out unless the test sets those fields
// afterwards. An exit code of nullopt stands for a run that has none.
RunOutput output(std::string stdout_text, std::optional<int32_t> exit_code,
                 std::vector<std::pair<std::string, std::string>> secrets = {}) {
    RunOutput out;
    out.stdout_text = std::move(stdout_text);
    out.exit_code = exit_code;
    out.secrets = std::move(secrets);
    return out;
}

struct Case {
    const char* label;
    std::string stdout_text;
    std::optional<int32_t> exit_code;
    std::string status;
    std::string summary;
    std::string report;
    std::optional<std::string> error;
};

TEST(RunOutcome, StatusLineSummaryReportAndError) {
    // A status line counts only as the last non-blank line, and is then cut from the report. Marks
    // around it are ignored, as is its case, but a space before the colon disqualifies it. Just
    // "attention" changes the status; another word, even "error", gives "ok". A hyphen or en dash
    // before the note is removed, an em dash is kept. Without a note the summary is the first line
    // of text, less its heading mark. Output that does not parse, a JSON null, is_error or a
    // non-zero exit code gives "error".
    Case cases[] = {
        {"attention line", claude_json("Done.\n\n**STATUS: attention - the nightly export failed**"), 0,
         "attention", "the nightly export failed", "Done.", std::nullopt},
        {"no status line", claude_json("# Weekly numbers\nAll green."), 0, "ok", "Weekly numbers",
         "# Weekly numbers\nAll green.", std::nullopt},
        {"prefix in any case", claude_json("# Title\r\nbody\r\nstatus: OK"), 0, "ok", "Title",
         "# Title\nbody", std::nullopt},
        {"em dash stays", claude_json("text\n__STATUS: ok — done__"), 0, "ok", "— done", "text",
         std::nullopt},
        {"en dash goes", claude_json("text\nSTATUS: Attention – two findings"), 0, "attention",
         "two findings", "text", std::nullopt},
        {"other words are ok", claude_json("x\nSTATUS: error - disk full"), 0, "ok", "disk full", "x",
         std::nullopt},
        {"space before colon", claude_json("text\nSTATUS : ok"), 0, "ok", "text", "text\nSTATUS : ok",
         std::nullopt},
        {"only a status line", claude_json("\n  STATUS: ok - all quiet  \n\n"), 0, "ok", "all quiet", "",
         std::nullopt},
        {"marks only", claude_json("report\n***"), 0, "ok", "report", "report\n***", std::nullopt},
        {"empty result", claude_json(""), 0, "ok", "", "", std::nullopt},
        {"not json", "not json", 1, "error", "", "", "not json"},
        {"no output", "", 3, "error", "", "", "claude exited with code 3 and no output"},
        {"json null", "null", 0, "error", "", "", "null"},
        {"is_error", claude_json("  API Error: overloaded  ", true), 0, "error", "API Error: overloaded",
         "API Error: overloaded", "API Error: overloaded"},
        {"exit code wins over is_error false", claude_json("fine"), 2, "error", "fine", "fine", "fine"},
        {"array, exit 0", "[1,2]", 0, "ok", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        RunOutcome outcome = derive_run_outcome(output(c.stdout_text, c.exit_code));
        EXPECT_EQ(outcome.status, c.status) << c.label;
        EXPECT_EQ(outcome.summary, c.summary) << c.label;
        EXPECT_EQ(outcome.report, c.report) << c.label;
        EXPECT_EQ(outcome.error, c.error) << c.label;
    }
}

TEST(RunOutcome, MembersStandardErrorAndTimeOut) {
    // The cost may be a whole number and is read as 2.0, but the turns must be an integer in the
    // JSON: 3.0 gives no value, while the 4 further down is taken.
    std::string json =
        R"({"result":"ok","is_error":false,"session_id":"abc","total_cost_usd":2,"num_turns":3.0})";
    RunOutput run = output(json, 0);
    run.stderr_text = "warning";
    RunOutcome outcome = derive_run_outcome(run);
    EXPECT_EQ(outcome.session_id, "abc");
    EXPECT_EQ(outcome.cost_usd, 2.0);
    EXPECT_EQ(outcome.turns, std::nullopt);
    EXPECT_EQ(outcome.error, std::nullopt); // standard error counts only without an exit code

    // With no exit code, text on standard error becomes the error even though the reply itself is
    // good. It is passed on untrimmed, with its leading space and line break.
    run = output(R"({"result":"ok","num_turns":4})", std::nullopt);
    run.stderr_text = " late\n";
    outcome = derive_run_outcome(run);
    EXPECT_EQ(outcome.turns, 4u);
    EXPECT_EQ(outcome.error, " late\n");

    // A time-out takes precedence over the exit code for the status and the summary, which names
    // the limit in minutes. The error is still worked out from the exit code and the missing
    // output.
    run = output("", 137);
    run.timed_out = true;
    run.timeout_min = 30;
    outcome = derive_run_outcome(run);
    EXPECT_EQ(outcome.status, "timeout");
    EXPECT_EQ(outcome.summary, "stopped after 30 min (timeout)");
    EXPECT_EQ(outcome.error, "claude exited with code 137 and no output");
}

TEST(RunOutcome, NoOutputGivesTheLastLinesOfStandardErrorMasked) {
    struct StderrCase {
        const char* label;
        std::string stderr_text;
        std::string error;
    } cases[] = {
        {"blank", " \n\t\n", "claude exited with code 1 and no output"},
        {"one line", "error: --max-budget-usd must be a number greater than 0\n",
         "claude exited with code 1 and no output: error: --max-budget-usd must be a number greater than 0"},
        {"the last five non-blank lines", "1\n2\n\n3\r\n4\n5\n  6  \n\n",
         "claude exited with code 1 and no output: 2\n3\n4\n5\n6"},
        {"masked", "auth failed for tok-0123456789\n",
         "claude exited with code 1 and no output: auth failed for [secret]"},
        {"the end of a long line", std::string(500, 'x') + "END",
         "claude exited with code 1 and no output: " + std::string(397, 'x') + "END"},
    };
    for (const auto& c : cases) {
        RunOutput run = output("", 1, {{"TOKEN", "tok-0123456789"}});
        run.stderr_text = c.stderr_text;
        EXPECT_EQ(derive_run_outcome(run).error, c.error) << c.label;
    }
    // Output that is not JSON is the error itself.
    RunOutput run = output("not json", 1);
    run.stderr_text = "more";
    EXPECT_EQ(derive_run_outcome(run).error, "not json");
}

TEST(RunOutcome, SecretsAreMaskedWholeBeforeTextsAreCut) {
    // Without the heading mark, 134 x and a space come before the secret. Masking first gives
    // "[secret]" from character 136, and the cut at 140 leaves "[secr". Cutting first would leave
    // "abcde", which no longer matches the secret and would stay readable.
    const std::string secret = "abcdefg"; // 7 bytes
    // The summary's characters 136 to 142 hold the secret, across the 140-character cut.
    std::string line = "# " + std::string(134, 'x') + " " + secret + " tail";
    std::string stdout_text = claude_json(line + "\nsee " + secret + " and 12345 here");
    RunOutcome outcome = derive_run_outcome(output(stdout_text, 0, {{"A", secret}, {"B", "12345"}}));
    EXPECT_EQ(outcome.summary, std::string(134, 'x') + " [secr");
    EXPECT_EQ(outcome.report.find("abc"), std::string::npos);
    EXPECT_NE(outcome.report.find("see [secret] and 12345 here"), std::string::npos); // 5 bytes: kept

    // The error is cut at 400 characters, the secret straddling the cut.
    std::string long_output = std::string(398, 'y') + secret;
    outcome = derive_run_outcome(output(long_output, 1, {{"A", secret}}));
    // Here the cut keeps the start: 398 y and the first two characters of "[secret]" make 400. The
    // tail of standard error is cut the other way round and keeps its end.
    EXPECT_EQ(outcome.error, std::string(398, 'y') + "[s");

    // A secret that holds another is masked whole.
    outcome = derive_run_outcome(output(claude_json("key token-123456-extra"), 0,
                                        {{"SHORT", "123456"}, {"LONG", "token-123456-extra"}}));
    // The longer secret has to be replaced first, although SHORT comes first in the list.
    // Replacing 123456 first would leave "token-[secret]-extra", and LONG would no longer be
    // found.
    EXPECT_EQ(outcome.report, "key [secret]");
}

// Claude Code stopped without a reply (its budget, its turns): why it stopped is the error and the
// summary; what it spent stays.
TEST(RunOutcome, AResultWithoutTextSaysWhyClaudeStopped) {
    std::string over_budget =
        read_text(source_dir() / "tests/fixtures/claude-code-2.1.328/print-json-over-budget.json");
    RunOutcome outcome = derive_run_outcome(output(over_budget, 1));
    EXPECT_EQ(outcome.status, "error");
    EXPECT_EQ(outcome.error, "Reached maximum budget ($0.01)");
    EXPECT_EQ(outcome.summary, "Reached maximum budget ($0.01)");
    EXPECT_EQ(outcome.report, "");
    EXPECT_NEAR(outcome.cost_usd.value(), 0.30018, 1e-9);
    EXPECT_EQ(outcome.turns, 1u);
    EXPECT_TRUE(outcome.session_id.has_value());

    // The texts in errors are trimmed and joined with "; ", skipping blank ones and entries that
    // are not strings. If none is left the subtype is used, provided it is a string. With neither,
    // the error is present but empty, not absent. A text result goes before all of these, and
    // masking applies to the reason as well.
    struct ReasonCase {
        const char* label;
        Json members;
        std::string said;
    } cases[] = {
        {"errors joined",
         {{"errors", Json::array({" first ", "", "second"})}, {"subtype", "error_during_execution"}},
         "first; second"},
        {"no errors: the subtype",
         {{"errors", Json::array({1, " "})}, {"subtype", "error_max_turns"}},
         "error_max_turns"},
        {"neither", {{"subtype", 7}}, ""},
        {"a text result wins",
         {{"result", "API Error: 529"}, {"errors", Json::array({"x"})}},
         "API Error: 529"},
        {"masked", {{"errors", Json::array({"bad key tok-0123456789"})}}, "bad key [secret]"},
    };
    for (const auto& c : cases) {
        // The base object has no result, so the reason is looked for in errors and subtype unless
        // the row's own members bring a result in.
        Json json = {{"type", "result"}, {"is_error", true}};
        json.update(c.members);
        outcome = derive_run_outcome(output(json.dump(), 1, {{"TOKEN", "tok-0123456789"}}));
        EXPECT_EQ(outcome.status, "error") << c.label;
        EXPECT_EQ(outcome.error, c.said) << c.label;
        EXPECT_EQ(outcome.summary, c.said) << c.label;
    }
}

TEST(RunOutcome, CutsCountCharactersNotBytes) {
    // Each é takes two bytes in UTF-8, so the line has 141 characters in 143 bytes. The cut at 140
    // characters keeps one whole é; a cut at 140 bytes would split it and leave invalid text.
    std::string line = std::string(139, 'a') + "éé";
    RunOutcome outcome = derive_run_outcome(output(claude_json(line), 0));
    EXPECT_EQ(outcome.summary, std::string(139, 'a') + "é");
}

} // namespace
