/*
 * Keeps a running account of the work done since the latest typed prompt. Such a prompt throws the
 * previous walk away and starts an empty one; until the first prompt, the other steps do nothing.
 * Tool calls are counted, then sorted into edited files and shell commands. A command's result
 * finds it again through an index kept by call id, which is valid for the current walk alone.
 */
#include "transcripts/digest_walk.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "transcripts/digest_text.hpp"
#include "transcripts/json_fields.hpp"
#include "transcripts/record.hpp"

#include <algorithm>
#include <array>

namespace {

constexpr size_t prompt_chars = 160;
constexpr size_t command_chars = 140;
constexpr size_t summary_chars = 1200;
constexpr size_t commands_kept = 40;

// These must be lower case, because `is_test_command` lowers the command before it searches for
// them anywhere in it.
constexpr std::array<std::string_view, 15> test_markers = {
    "pytest",   "cargo test", "npm test",    "npm run test", "pnpm test", "yarn test",   "vitest", "jest",
    "unittest", "go test",    "dotnet test", "node --test",  "mvn test",  "gradle test", "tox"};

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_editing_tool(std::string_view name) {
    return name == "Edit" || name == "Write" || name == "MultiEdit" || name == "NotebookEdit";
}

} // namespace

bool is_test_command(std::string_view command) {
    std::string lower = to_lower_ascii(command);
    return std::ranges::any_of(
        test_markers, [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

std::optional<std::string> typed_prompt_text(const TranscriptRecord& record) {
    if (record.type != "user" || record.is_meta)
        return std::nullopt;
    std::string text;
    if (record.content_text) {
        text = *record.content_text;
    } else {
        const auto& parts = record.content_parts;
        // One tool result among the parts marks the record as an answer to a call, whatever text
        // stands beside it.
        if (std::ranges::any_of(parts, [](const ContentPart& part) { return part.type == "tool_result"; }))
            return std::nullopt;
        auto is_text = [](const ContentPart& part) { return part.type == "text" && part.has_text; };
        // Takes the first unbroken run of text parts: for text, text, image, text, the first two
        // are joined and the last is left out.
        auto run = std::ranges::find_if(parts, is_text);
        for (auto at = run; at != parts.end() && is_text(*at); ++at) {
            if (at != run)
                text += "\n";
            text += at->text;
        }
    }
    std::string trimmed = trim_white_space(text);
    // Text that opens with "<" is taken as not typed by the user. The trimmed copy serves this
    // test; the caller gets the text untrimmed.
    if (trimmed.empty() || trimmed.front() == '<')
        return std::nullopt;
    return text;
}

bool WalkSteps::prompt(const TranscriptRecord& record, uint64_t ts) {
    auto text = typed_prompt_text(record);
    if (!text)
        return false;
    walk_.emplace();
    walk_->prompt = text_clip(*text, prompt_chars);
    walk_->started_ms = walk_->ended_ms = ts;
    // The old indexes point into the commands of the walk just replaced; a late result would
    // otherwise mark the wrong command or read past the end.
    command_index_.clear();
    return true;
}

void WalkSteps::saw_time(uint64_t ts) {
    // The end only moves forward, so records out of time order cannot shorten the walk.
    if (walk_ && ts != 0)
        walk_->ended_ms = std::max(walk_->ended_ms, ts);
}

void WalkSteps::tool_use(const ContentPart& part) {
    if (!walk_)
        return;
    ++walk_->tool_calls;
    if (is_editing_tool(part.name))
        file(part);
    else if (part.name == "Bash" || part.name == "PowerShell")
        command(part);
}

void WalkSteps::file(const ContentPart& part) {
    const std::string* path = json_string(part.input, "file_path");
    if (!path)
        path = json_string(part.input, "notebook_path");
    if (!path)
        return;
    auto& files = walk_->files;
    // Paths that differ only in ASCII case count as one file, under the spelling seen first.
    // "Write" followed by "Edit" on the same path gives two edits and keeps `created` true.
    auto known = std::ranges::find_if(
        files, [&](const WalkFile& file) { return same_ignoring_ascii_case(file.path, *path); });
    if (known != files.end())
        ++known->edits;
    else
        files.push_back({*path, 1, part.name == "Write"});
}

void WalkSteps::command(const ContentPart& part) {
    std::string command = json_text(part.input, "command");
    auto& commands = walk_->commands;
    // Past the limit a command is neither listed nor counted as a test run, though `tool_calls`
    // has already counted it.
    if (commands.size() >= commands_kept || is_blank(command))
        return;
    // Tested on the full command, since the clip below keeps one line and could lose the marker.
    bool test = is_test_command(command);
    if (test)
        ++walk_->tests_run;
    // The size before the push is the new command's index. An index stays valid when the vector
    // grows, where a pointer would not.
    command_index_[part.id] = commands.size();
    commands.push_back({text_clip(command, command_chars), true, true, test});
}

void WalkSteps::assistant_text(const ContentPart& part) {
    if (!walk_)
        return;
    std::string text = trim_white_space(part.text);
    // Each non-blank text replaces the one before, so the last one stands.
    if (!text.empty())
        walk_->summary = std::string(utf8_prefix(text, summary_chars));
}

void WalkSteps::tool_result(const ContentPart& part) {
    if (!walk_)
        return;
    auto found = command_index_.find(part.tool_use_id);
    // Results of other tools, of unlisted commands and of earlier walks have no entry.
    if (found == command_index_.end())
        return;
    WalkCommand& command = walk_->commands[found->second];
    command.pending = false;
    command.ok = !part.is_error;
    // Failures are counted from the result's error flag; the command's output is not read.
    if (part.is_error && command.test)
        ++walk_->tests_failed;
}
