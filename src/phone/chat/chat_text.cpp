// The chat's text helpers and the one-line summaries of Claude's tool calls.
#include "core/utf8.hpp"
#include "phone/chat/chat.hpp"

#include <algorithm>
#include <vector>

std::string clip_text(std::string_view text, size_t count) {
    std::string_view kept = utf8_prefix(text, count);
    // utf8_prefix yields a view of the start of the text, so equal sizes mean nothing was cut, and
    // the characters need no separate count.
    if (kept.size() == text.size())
        return std::string(text);
    return std::string(kept) + "…";
}

std::string first_line(std::string_view text, size_t count) {
    // Trimming comes first so that leading blank lines don't make the result empty. `line` points
    // into `trimmed`, which must live until the clipped copy is made.
    std::string trimmed = trim_white_space(text);
    std::string_view line = trimmed;
    if (size_t end = line.find('\n'); end != std::string_view::npos) {
        line = line.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    }
    return clip_text(line, count);
}

std::optional<std::string> text_between(std::string_view text, std::string_view open,
                                        std::string_view close) {
    size_t start = text.find(open);
    if (start == std::string_view::npos)
        return std::nullopt;
    start += open.size();
    // The search for `close` starts after `open`, so the quote that ends `summary="` is not taken
    // for the closing one.
    size_t end = text.find(close, start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return trim_white_space(text.substr(start, end - start));
}

namespace {

std::string forward_slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Expects forward slashes. Empty parts are skipped, so "/a//b/c/" gives "b/c", a single part
// stands alone, and a path of slashes only gives the empty text.
std::string last_two_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    if (parts.empty())
        return {};
    if (parts.size() == 1)
        return std::string(parts[0]);
    return std::string(parts[parts.size() - 2]) + "/" + std::string(parts.back());
}

// "mcp__github__create_issue" reads "github: create issue"; none without the second "__".
std::optional<std::string> mcp_line(std::string_view name) {
    constexpr std::string_view prefix = "mcp__";
    if (!name.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    // Only the first "__" after the prefix separates server from tool. Later underscores turn into
    // spaces one by one, so "mcp__a__b_c" reads "a: b c".
    size_t split = rest.find("__");
    if (split == std::string_view::npos)
        return std::nullopt;
    auto spaced = [](std::string_view part) {
        std::string out(part);
        std::replace(out.begin(), out.end(), '_', ' ');
        return out;
    };
    return spaced(rest.substr(0, split)) + ": " + spaced(rest.substr(split + 2));
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// Compares text only: it does not touch the disk, resolve ".." or ignore case.
std::string short_path(std::string_view path, std::string_view folder) {
    std::string file = forward_slashes(path);
    std::string base = forward_slashes(folder);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // The slash check keeps a sibling folder from counting as inside: for the folder "/work/app",
    // "/work/app/src/a.cpp" gives "src/a.cpp", but "/work/app2/x.txt" falls through to
    // "app2/x.txt". The size check comes first so that the index is valid and something remains
    // after the slash.
    if (file.size() > base.size() + 1 && file.starts_with(base) && file[base.size()] == '/')
        return file.substr(base.size() + 1);
    return last_two_parts(file);
}

// The chat shows `asked` at once and swaps in `done` or `not_done` when the tool's result arrives,
// so a tool added here also needs wording for a refusal.
std::optional<SettledToolLines> settled_tool_lines(std::string_view name, const ToolInputText& input,
                                                   std::string_view folder) {
    if (is_one_of(name, {"Bash", "PowerShell"})) {
        std::string shown = first_line(input("command"), 90);
        // The last value is `failure_is_done`: a command that ran and failed still reads "Ran",
        // and only a refused or interrupted one reads "Did not run". The edits and writes below
        // leave it false, so any error there gives `not_done`.
        return SettledToolLines{"Running " + shown, "Ran " + shown, "Did not run " + shown, true};
    }
    if (is_one_of(name, {"Edit", "MultiEdit", "NotebookEdit"})) {
        std::string file = input("file_path");
        // A notebook edit may name its file in `notebook_path`, which is read only when
        // `file_path` is empty.
        std::string shown = short_path(file.empty() ? input("notebook_path") : file, folder);
        return SettledToolLines{"Editing " + shown, "Edited " + shown, "Did not edit " + shown};
    }
    if (name == "Write") {
        std::string shown = short_path(input("file_path"), folder);
        return SettledToolLines{"Writing " + shown, "Wrote " + shown, "Did not write " + shown};
    }
    return std::nullopt;
}

// Tests exact names first and the "mcp__" pattern last. A name that nothing matches is shown as it
// is, so a new tool appears in the chat without a change here.
std::optional<std::string> tool_line(std::string_view name, const ToolInputText& input,
                                     std::string_view folder) {
    if (auto settled = settled_tool_lines(name, input, folder))
        return settled->done;
    if (name == "Read")
        return "Read " + short_path(input("file_path"), folder);
    if (name == "Grep")
        return "Searched for " + first_line(input("pattern"), 60);
    if (name == "Glob")
        return "Listed " + first_line(input("pattern"), 60);
    if (is_one_of(name, {"Task", "Agent"}))
        return "Started an agent: " + first_line(input("description"), 80);
    if (name == "Skill")
        return "Used the skill " + first_line(input("skill"), 60);
    if (name == "WebFetch")
        return "Fetched " + first_line(input("url"), 80);
    if (name == "WebSearch")
        return "Searched the web: " + first_line(input("query"), 70);
    if (name == "SendMessage") {
        std::string to = "Sent a message to " + first_line(input("to"), 40);
        std::string summary = input("summary");
        // The colon is added only when there is a summary, so a message without one doesn't end in
        // a dangling ": ".
        return summary.empty() ? to : to + ": " + first_line(summary, 80);
    }
    if (name == "ExitPlanMode")
        return "Showed its plan";
    if (name == "AskUserQuestion")
        return "Asked you a question";
    // Returning none leaves these calls out of the chat. They must be caught here, or the last
    // line would show their bare names.
    if (is_one_of(name, {"TaskGet", "TaskList", "TaskCreate", "TaskUpdate", "TodoWrite", "ToolSearch",
                         "ListAgents"}))
        return std::nullopt;
    // An "mcp__" name without a second "__" gives none here and falls through to the bare name.
    if (auto line = mcp_line(name))
        return line;
    return std::string(name);
}
