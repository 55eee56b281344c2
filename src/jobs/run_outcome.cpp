/*
 * Turns what the `claude` child printed, and how it ended, into the status, texts and figures of a
 * run. derive_run_outcome takes the JSON object from result_value and splits its reply into a
 * report and a closing status line. Failure is judged after that and replaces the status, and a
 * timeout comes last and overrides both. Nothing is kept between calls, and each text built from
 * the output has the secrets masked.
 */
#include "jobs/run_outcome.hpp"

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>

namespace {

constexpr size_t error_chars = 400;
// Limits a summary taken from a heading or a stop reason; one given on the status line is kept at
// full length.
constexpr size_t summary_chars = 140;
// In bytes. Shorter values stay as they are, since masking one such as "on" would riddle ordinary
// text with masks.
constexpr size_t shortest_masked_secret = 6;
constexpr std::string_view mask = "[secret]";

// Drops the "\r" of Windows line ends, so "a\r\nb" gives "a" and "b".
std::vector<std::string> result_lines(std::string_view text) {
    std::vector<std::string> lines = split(text, '\n');
    for (auto& line : lines)
        if (line.ends_with('\r'))
            line.pop_back();
    return lines;
}

// Removes Markdown emphasis around a whole line: "**STATUS: ok - done**" becomes "STATUS: ok -
// done". Marks inside the text stay.
std::string_view strip_marks(std::string_view text) {
    while (!text.empty() && (text.front() == '*' || text.front() == '_'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '*' || text.back() == '_'))
        text.remove_suffix(1);
    return text;
}

// Letters and digits for the status word. Without a Unicode table here, a non-ASCII character
// counts as a letter unless it is punctuation, a symbol or a space of the common blocks.
bool is_word_character(uint32_t c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // 0xD7 and 0xF7 are the multiplication and division signs, which sit among accented Latin
    // letters. "é" (0xE9) thus counts as a letter, and an em dash (0x2014) does not.
    bool punctuation_or_symbol = (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7 ||
                                 (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
                                 (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF0F) ||
                                 (c >= 0x1F000 && c <= 0x1FAFF);
    return !punctuation_or_symbol;
}

// 0x2013 is the en dash, which may stand where the prompt asks for a hyphen.
bool is_status_separator(uint32_t c) { return c == '-' || c == ':' || c == 0x2013 || is_white_space_char(c); }

struct StatusLine {
    bool attention = false;
    std::string text; // what follows the status word
};

// "**STATUS: attention - 3 tests fail**" loses its marks and the first seven bytes; the word read
// is "attention", " - " is skipped, and "3 tests fail" is the text. A line that does not begin
// with "STATUS:", in upper or lower case, gives nothing.
std::optional<StatusLine> read_status_line(std::string_view line) {
    std::string trimmed = trim_white_space(line);
    std::string_view rest = strip_marks(trimmed);
    if (!to_upper_ascii(rest.substr(0, 7)).starts_with("STATUS:"))
        return std::nullopt;
    std::string after = trim_white_space(rest.substr(7));
    size_t at = 0;
    // Steps by whole characters, so that a multi-byte letter is judged by its code point and not
    // by its single bytes.
    while (at < after.size()) {
        auto c = code_point_at(after, at);
        if (!is_word_character(c.value))
            break;
        at += c.length;
    }
    StatusLine status;
    // Other words, or none, read as no attention: "STATUS: done" counts as ok.
    status.attention = to_lower_ascii(after.substr(0, at)) == "attention";
    while (at < after.size()) {
        auto c = code_point_at(after, at);
        if (!is_status_separator(c.value))
            break;
        at += c.length;
    }
    status.text = trim_white_space(std::string_view(after).substr(at));
    return status;
}

// `end` is a count of lines, at most lines.size(); 0 gives an empty text.
std::string join_lines(const std::vector<std::string>& lines, size_t end) {
    std::vector<std::string> kept(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(end));
    return trim_white_space(join(kept, "\n"));
}

// Takes the first line that is not blank and drops its leading "#": "## Views up 12%" gives "Views
// up 12%". If that line is only "#" signs the answer is empty, and later lines are not tried.
std::string heading_text(std::string_view report) {
    for (const auto& line : result_lines(report)) {
        if (is_blank(line))
            continue;
        std::string text = trim_white_space(line);
        size_t hashes = text.find_first_not_of('#');
        return trim_white_space(hashes == std::string::npos ? "" : text.substr(hashes));
    }
    return {};
}

// Longest value first, so a secret that holds another is masked whole.
std::string mask_secrets(std::string text, const std::vector<std::pair<std::string, std::string>>& secrets) {
    std::vector<std::string> values;
    for (const auto& [name, value] : secrets)
        if (value.size() >= shortest_masked_secret)
            values.push_back(value);
    // With "abcdef" and "abcdefgh" both secret, masking the shorter first would turn the longer
    // into "[secret]gh".
    std::stable_sort(values.begin(), values.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& value : values)
        text = replace_all(text, value, mask);
    return text;
}

std::string cut(std::string_view text, size_t chars) { return std::string(utf8_prefix(text, chars)); }

std::string cut_from_end(std::string_view text, size_t chars) {
    size_t length = utf8_length(text);
    if (length <= chars)
        return std::string(text);
    // For 450 characters and a limit of 400, the prefix of 50 characters is measured in bytes and
    // skipped, so the cut falls between characters.
    return std::string(text.substr(utf8_prefix(text, length - chars).size()));
}

constexpr size_t stderr_lines_kept = 5;

// The last non-blank lines of standard error: where Claude Code says why it printed nothing.
std::string last_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (auto& line : result_lines(text))
        if (!is_blank(line))
            lines.push_back(trim_white_space(line));
    // Of eight lines the first three go. The join is then cut from its start, so the latest words
    // survive.
    if (lines.size() > stderr_lines_kept)
        lines.erase(lines.begin(), lines.end() - stderr_lines_kept);
    return cut_from_end(join(lines, "\n"), error_chars);
}

// Expects standard error masked already, because last_lines cuts it. A child ended by SIGKILL
// shows as code 137, as run_job_child adds 128 to the signal.
std::string no_output_error(const RunOutput& output, const std::string& masked_stderr) {
    std::string error =
        output.exit_code ? "claude exited with code " + std::to_string(*output.exit_code) + " and no output"
                         : "claude ended with no exit code and no output";
    std::string said = last_lines(masked_stderr);
    return said.empty() ? error : error + ": " + said;
}

// The pointer leads into `value` and is good only as long as that lives unchanged. A value that is
// no object has no members, so the null from result_value can be passed in. A key that holds JSON
// null is still found, which is why callers check the type too.
const Json* member(const Json& value, const char* key) {
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// Why Claude Code stopped without a reply (over its budget, out of turns): its "errors", joined, else
// its "subtype".
std::string stop_reason(const Json& value) {
    // Blank entries and those that are not strings are skipped, so ["over budget", " "] gives
    // "over budget".
    std::vector<std::string> said;
    if (const Json* errors = member(value, "errors"); errors && errors->is_array())
        for (const Json& error : *errors)
            if (error.is_string() && !is_blank(error.get<std::string>()))
                said.push_back(trim_white_space(error.get<std::string>()));
    if (!said.empty())
        return join(said, "; ");
    const Json* subtype = member(value, "subtype");
    return subtype && subtype->is_string() ? trim_white_space(subtype->get<std::string>()) : "";
}

// Claude Code prints its result as one JSON object on the last line: whatever came before it (a
// wrapper's own printing, or the start of an output too long to keep whole) is not the result.
Json result_value(std::string_view stdout_text) {
    std::string trimmed = trim_white_space(stdout_text);
    // The whole text is tried first, which also takes an object printed over several lines.
    if (auto whole = json_parse(trimmed))
        return *whole;
    size_t last_line = trimmed.rfind('\n');
    if (last_line == std::string::npos)
        return nullptr;
    auto last = json_parse(trimmed.substr(last_line + 1));
    // The last line must be an object: a stray "42" there would parse too. Null tells the caller
    // that no result was found.
    return last && last->is_object() ? *last : Json(nullptr);
}

} // namespace

// Every text is masked whole before it is cut, so a secret that straddles a cut leaves nothing of
// itself behind.
RunOutcome derive_run_outcome(const RunOutput& output) {
    auto masked = [&](std::string text) { return mask_secrets(std::move(text), output.secrets); };
    Json value = result_value(output.stdout_text);

    const Json* result = member(value, "result");
    std::string result_text =
        result && result->is_string() ? trim_white_space(result->get<std::string>()) : "";

    RunOutcome outcome;
    outcome.status = "ok";
    std::vector<std::string> lines = result_lines(result_text);
    // Searches from the end, so blank lines after the status line do no harm. A "STATUS:" line
    // further up stays in the report.
    auto last =
        std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) { return !is_blank(line); });
    std::optional<std::string> status_text;
    if (last != lines.rend()) {
        // The number of lines up to and including the last one with text. For "Done", "", "STATUS:
        // ok - built", "" it is 3; the status line takes off one, and the report is "Done".
        size_t end = static_cast<size_t>(lines.rend() - last);
        if (auto status = read_status_line(*last)) {
            outcome.status = status->attention ? "attention" : "ok";
            status_text = status->text;
            --end;
        }
        outcome.report = masked(join_lines(lines, end));
    }
    outcome.summary = status_text && !status_text->empty()
                          ? masked(*status_text)
                          : cut(masked(heading_text(outcome.report)), summary_chars);

    const Json* is_error = member(value, "is_error");
    // Any of three signs is enough: no JSON result, "is_error" set, or an exit code other than 0.
    // A missing exit code alone is no failure.
    bool failed = value.is_null() || (is_error && is_error->is_boolean() && is_error->get<bool>()) ||
                  (output.exit_code && *output.exit_code != 0);
    if (failed) {
        outcome.status = "error";
        if (value.is_null()) {
            // Without a result the printed text itself is the error. The note on left-out bytes is
            // added after the cut, so it is not cut off, and standard error is used only if
            // nothing was printed.
            std::string text = cut(masked(trim_white_space(output.stdout_text)), error_chars);
            if (!text.empty() && output.stdout_left_out > 0)
                text += "\n[… " + std::to_string(output.stdout_left_out) + " bytes of output left out]";
            outcome.error = text.empty() ? no_output_error(output, masked(output.stderr_text)) : text;
        } else if (!result_text.empty()) {
            // Uses the whole reply, its status line included; the summary found above stays.
            outcome.error = trim_white_space(cut(masked(result_text), error_chars));
        } else {
            std::string reason = masked(stop_reason(value));
            outcome.error = trim_white_space(cut(reason, error_chars));
            // Without a reply there was no report to take a summary from, so the stop reason gives
            // it.
            outcome.summary = cut(heading_text(reason), summary_chars);
        }
    } else if (!output.exit_code && !is_blank(output.stderr_text)) {
        // The run keeps its ok or attention status here; standard error is only noted beside it.
        outcome.error = cut(masked(output.stderr_text), error_chars);
    }

    // Read for failed runs too, which may have cost money as well. A member of the wrong type
    // leaves its field as it was.
    if (const Json* session = member(value, "session_id"); session && session->is_string())
        outcome.session_id = session->get<std::string>();
    if (const Json* cost = member(value, "total_cost_usd"); cost && cost->is_number())
        outcome.cost_usd = cost->get<double>();
    // A negative count is passed over, as it would become a huge number in the unsigned field.
    if (const Json* turns = member(value, "num_turns");
        turns && (turns->is_number_unsigned() || (turns->is_number_integer() && turns->get<int64_t>() >= 0)))
        outcome.turns = turns->get<uint64_t>();

    // Replaces the status and the summary only: a report, an error or a cost found above is kept.
    if (output.timed_out) {
        outcome.status = "timeout";
        outcome.summary = "stopped after " + std::to_string(output.timeout_min) + " min (timeout)";
    }
    return outcome;
}
