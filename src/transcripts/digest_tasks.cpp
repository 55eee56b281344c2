/*
 * Follows two things through a transcript: the session's task list and the sub-agents it starts.
 * In both, a call and its result are matched by call id, since the id of the task or agent is
 * known only from the result. A created task stays out of the list until its result is read, while
 * an agent is listed at its call and completed later. Agents sent to the background are closed by
 * a notice line that mentions their id. The `finish` methods move the data out, so they come after
 * the last record.
 */
#include "transcripts/digest_tasks.hpp"

#include "transcripts/digest_text.hpp"
#include "transcripts/json_fields.hpp"
#include "transcripts/record.hpp"
#include "transcripts/text_find.hpp"

#include <algorithm>

namespace {

constexpr size_t agents_kept = 20;
constexpr size_t description_chars = 100;

// Takes the member's text into `out` only when it is text.
void take_text(const Json& object, const char* key, std::string& out) {
    if (const std::string* text = json_string(object, key))
        out = *text;
}

} // namespace

void TaskSteps::change(const ContentPart& call) {
    if (call.name == "TodoWrite")
        todo_write(call.input);
    else if (call.name == "TaskCreate")
        pending_[call.id] = {json_text(call.input, "subject"), json_text(call.input, "activeForm")};
    else if (call.name == "TaskUpdate")
        update(call.input);
}

void TaskSteps::todo_write(const Json& input) {
    const Json& todos = json_member(input, "todos");
    // Input without a list leaves the tasks as they were; a valid list, even an empty one,
    // replaces them all.
    if (!todos.is_array())
        return;
    tasks_.clear();
    for (const Json& todo : todos) {
        DigestTask task;
        // Counted before the push, so ids run "1", "2", "3" in list order and a later "TaskUpdate"
        // can name them.
        task.id = std::to_string(tasks_.size() + 1);
        task.subject = json_text(todo, "content");
        take_text(todo, "status", task.status);
        task.active = json_text(todo, "activeForm");
        tasks_.push_back(std::move(task));
    }
}

void TaskSteps::update(const Json& input) {
    std::string id = json_text(input, "taskId");
    const std::string* status = json_string(input, "status");
    if (status && *status == "deleted") {
        std::erase_if(tasks_, [&](const DigestTask& task) { return task.id == id; });
        return;
    }
    // An update for an unknown id is dropped rather than creating a task. For a known one, fields
    // missing from the input keep their values.
    auto task = std::ranges::find(tasks_, id, &DigestTask::id);
    if (task == tasks_.end())
        return;
    take_text(input, "status", task->status);
    take_text(input, "subject", task->subject);
    take_text(input, "activeForm", task->active);
}

void TaskSteps::result(const TranscriptRecord& record, const ContentPart& part) {
    auto found = pending_.find(part.tool_use_id);
    if (found == pending_.end())
        return;
    Creation creation = std::move(found->second);
    // The entry goes before the checks below, so a failed creation leaves nothing behind and a
    // repeated result is ignored.
    pending_.erase(found);
    const std::string* reported_id = json_string(json_member(record.tool_use_result, "task"), "id");
    // Without a reported id the next position serves: with two tasks listed, the new one becomes
    // "3".
    std::string id = reported_id ? *reported_id : std::to_string(tasks_.size() + 1);
    // Ids stay unique here, because `update` changes just the first task it finds.
    if (part.is_error || std::ranges::find(tasks_, id, &DigestTask::id) != tasks_.end())
        return;
    tasks_.push_back({std::move(id), std::move(creation.subject), "pending", std::move(creation.active)});
}

void AgentSteps::notice(std::string_view line) {
    if (agents_.empty() || !contains_text(line, "task-notification"))
        return;
    // One verdict holds for the whole line: "failed" and "killed" both count as failed, any other
    // status as done.
    bool failed = contains_text(line, "<status>failed") || contains_text(line, "<status>killed");
    for (Started& started : agents_) {
        DigestAgent& agent = started.agent;
        // Agents already finished keep their outcome, and one whose result brought no id has
        // nothing to be matched by. The end time stays 0, as a notice line comes without a time.
        if (agent.status == "running" && !agent.id.empty() && contains_text(line, agent.id))
            agent.status = failed ? "failed" : "done";
    }
}

void AgentSteps::start(const ContentPart& call, uint64_t ts) {
    Started started;
    started.call_id = call.id;
    const std::string* description = json_string(call.input, "description");
    // "subagent" stands in when the description is missing or not text; an empty description stays
    // empty.
    started.agent.description = text_clip(description ? *description : "subagent", description_chars);
    started.agent.kind = json_text(call.input, "subagent_type");
    started.agent.started_ms = ts;
    agents_.push_back(std::move(started));
}

void AgentSteps::result(const TranscriptRecord& record, const ContentPart& part, uint64_t ts) {
    auto found = std::ranges::find(agents_, part.tool_use_id, &Started::call_id);
    if (found == agents_.end())
        return;
    DigestAgent& agent = found->agent;
    const Json& outcome = record.tool_use_result;
    const std::string* id = json_string(outcome, "agentId");
    if (!id)
        id = json_string(outcome, "agent_id");
    // Set before the status is looked at, since `notice` needs the id of an agent that goes on in
    // the background.
    agent.id = id ? *id : std::string();
    std::string status = json_text(outcome, "status");
    if (status == "async_launched" || status == "teammate_spawned")
        return; // it goes on in the background until a notice says it ended
    agent.status = part.is_error ? "failed" : "done";
    agent.ended_ms = ts;
}

std::vector<DigestAgent> AgentSteps::finish() {
    std::vector<DigestAgent> newest_first;
    // Walks back from the latest call and stops at the limit, so of 25 agents the first five are
    // left out.
    for (auto it = agents_.rbegin(); it != agents_.rend() && newest_first.size() < agents_kept; ++it)
        newest_first.push_back(std::move(it->agent));
    return newest_first;
}
