/*
 * Finds the shells a session ran in the background and how they ended. A shell call waits under
 * its call id until its result arrives, and it becomes a listed shell only when that result names
 * a background task. Task notices, and calls that kill a shell, are gathered separately by task
 * id. The two sides meet in `finish`, so an end may be read before or after the shell it belongs
 * to. `finish` moves the list out and therefore comes last.
 */
#include "transcripts/digest_shells.hpp"

#include "core/utf8.hpp"
#include "transcripts/digest_text.hpp"
#include "transcripts/json_fields.hpp"
#include "transcripts/record.hpp"
#include "transcripts/text_find.hpp"

#include <algorithm>
#include <array>

namespace {

constexpr size_t shells_kept = 30;
constexpr std::array<std::string_view, 4> notice_statuses = {"completed", "failed", "killed", "stopped"};

constexpr std::string_view notice_mark = "<task-notification>";

// Whether one of the texts a user record's message text is joined from holds the notice mark (the
// mark has no line break, so it cannot span two of them); spares joining long tool results.
bool may_hold_notice(const TranscriptRecord& record) {
    if (record.content_text)
        return contains_text(*record.content_text, notice_mark);
    // A part may carry its words in `text` or in string `content`, so both are searched; nothing
    // is joined or copied yet.
    return std::ranges::any_of(record.content_parts, [](const ContentPart& part) {
        return contains_text(part.text, notice_mark) ||
               (part.content.is_string() &&
                contains_text(part.content.get_ref<const std::string&>(), notice_mark));
    });
}

// The text a record may carry a task notice in.
std::string notice_text(const TranscriptRecord& record) {
    if (record.type == "queue-operation")
        return record.queue_content;
    if (record.type == "user")
        return may_hold_notice(record) ? record_message_text(record) : std::string();
    if (record.type == "attachment")
        return json_text(record.attachment, "prompt");
    return {};
}

// An exit code in the summary outranks the status: "failed with exit code 137" gives "exit code
// 137". Without a number after the first "exit code ", the status chooses the words, and
// "completed" or "failed" then leaves the note empty.
std::string note_for(const std::string& status, const std::string& summary) {
    if (size_t at = summary.find("exit code "); at != std::string::npos) {
        // 10 is the length of "exit code "; the loop also takes "-" so that negative codes are
        // kept whole.
        size_t begin = at + 10, end = begin;
        while (end < summary.size() && ((summary[end] >= '0' && summary[end] <= '9') || summary[end] == '-'))
            ++end;
        if (end > begin)
            return "exit code " + summary.substr(begin, end - begin);
    }
    if (status == "killed")
        return summary.find("low on memory") != std::string::npos
                   ? "stopped by Claude: the computer was low on memory"
                   : "stopped";
    if (status == "stopped")
        return "ended with an earlier run of Claude";
    return {};
}

// The path behind "Output is being written to: ", up to and including the ".output" after it.
std::string output_path(const Json& content) {
    constexpr std::string_view marker = "Output is being written to: ";
    std::string text = message_text(content);
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return {};
    size_t begin = at + marker.size();
    // The search starts behind the marker, so an earlier ".output" cannot end the path. "Output is
    // being written to: /tmp/a1.output. More" gives "/tmp/a1.output", the 7 added below being the
    // length of ".output".
    size_t end = text.find(".output", begin);
    if (end == std::string::npos)
        return {};
    return trim_white_space(std::string_view(text).substr(begin, end + 7 - begin));
}

bool is_shell_tool(const std::string& name) { return name == "Bash" || name == "PowerShell"; }
bool is_kill_tool(const std::string& name) {
    return name == "KillShell" || name == "KillBash" || name == "TaskStop";
}

} // namespace

void ShellSteps::notices(const TranscriptRecord& record, uint64_t ts) {
    std::string text = notice_text(record);
    // Queue and attachment texts have not been searched before this. A user record can also pass
    // `may_hold_notice` on a part's `content` while `record_message_text` takes that part's
    // `text`, so the joined text is checked as well.
    if (!contains_text(text, notice_mark))
        return;
    auto statuses = extract_tagged_sections(text, "status");
    // The first status speaks for the whole text; one outside the four known words drops the
    // notice.
    if (statuses.empty() ||
        std::find(notice_statuses.begin(), notice_statuses.end(), statuses[0]) == notice_statuses.end())
        return;
    auto summaries = extract_tagged_sections(text, "summary");
    std::string note = note_for(statuses[0], summaries.empty() ? std::string() : summaries[0]);
    // Every valid id in the text gets the same status and note. A later notice replaces an earlier
    // entry, including one that `calls` made for a kill.
    for (const auto& id : extract_tagged_sections(text, "task-id"))
        if (is_task_id(id))
            notices_[id] = {statuses[0], note, ts};
}

void ShellSteps::calls(const TranscriptRecord& record, uint64_t ts) {
    for (const ContentPart& part : record.content_parts) {
        if (part.type == "tool_use" && is_shell_tool(part.name)) {
            std::string command = json_text(part.input, "command");
            // A blank command is not remembered, so its result finds no entry below and lists
            // nothing.
            if (!trim_white_space(command).empty())
                pending_[part.id] = {part.name, whole_text_clip(command, 400),
                                     whole_text_clip(json_text(part.input, "description"), 160)};
        } else if (part.type == "tool_use" && is_kill_tool(part.name)) {
            std::string task;
            // The first key that holds text wins, even when that text is empty; the later keys are
            // then not tried.
            for (const char* key : {"task_id", "shell_id", "bash_id"})
                if (const std::string* given = json_string(part.input, key)) {
                    task = *given;
                    break;
                }
            // A notice already stored for the task is kept; the kill call fills the gap only until
            // a notice is read.
            if (!task.empty() && !notices_.contains(task))
                notices_[task] = {"killed", "stopped by Claude", ts};
        } else if (part.type == "tool_result") {
            // Results of other tools have no pending entry and end here.
            auto found = pending_.find(part.tool_use_id);
            if (found == pending_.end())
                continue;
            // Moved out first, because erasing the entry destroys the strings it holds.
            Call call = std::move(found->second);
            pending_.erase(found);
            std::string task = json_text(record.tool_use_result, "backgroundTaskId");
            // A result without `backgroundTaskId` gives empty text, which `is_task_id` rejects.
            if (!is_task_id(task) || ids_.contains(task))
                continue; // ran in the foreground, or already listed
            ids_.insert(task);
            BackgroundShell shell;
            shell.id = task;
            shell.tool = std::move(call.tool);
            shell.command = std::move(call.command);
            shell.description = std::move(call.description);
            shell.started_ms = ts;
            shell.output = output_path(part.content);
            shells_.push_back(std::move(shell));
        }
    }
}

std::vector<BackgroundShell> ShellSteps::finish() {
    for (BackgroundShell& shell : shells_) {
        auto found = notices_.find(shell.id);
        // A shell without a notice keeps its default "running" and an end time of 0.
        if (found == notices_.end())
            continue;
        shell.status = found->second.status;
        shell.note = found->second.note;
        shell.ended_ms = found->second.ts;
    }
    // Shells were appended in the order of their results, so reversing before the cut drops the
    // oldest: of 35, the first five go.
    std::reverse(shells_.begin(), shells_.end());
    if (shells_.size() > shells_kept)
        shells_.resize(shells_kept);
    // A member is not moved implicitly on return; without the move the whole list would be copied.
    return std::move(shells_);
}
