#pragma once

#include "core/json.hpp"
#include "transcripts/digest_types.hpp"

#include <string_view>
#include <unordered_map>

struct ContentPart;
struct TranscriptRecord;

// The digest's steps that keep the session's task list: "TodoWrite" lists, "TaskCreate" calls with
// their results, "TaskUpdate" calls.
class TaskSteps {
public:
    void change(const ContentPart& call);
    void result(const TranscriptRecord& record, const ContentPart& part);
    std::vector<DigestTask> finish() { return std::move(tasks_); }

private:
    void todo_write(const Json& input);
    void update(const Json& input);

    struct Creation {
        std::string subject;
        std::string active;
    };
    std::vector<DigestTask> tasks_;
    std::unordered_map<std::string, Creation> pending_; // "TaskCreate" call id -> the task it asked for
};

// The digest's steps that follow the sub-agents the session starts: their calls, their results and
// the notices of those that ran in the background.
class AgentSteps {
public:
    void notice(std::string_view line);
    void start(const ContentPart& call, uint64_t ts);
    void result(const TranscriptRecord& record, const ContentPart& part, uint64_t ts);
    // Newest first, at most 20.
    std::vector<DigestAgent> finish();

private:
    struct Started {
        DigestAgent agent;
        std::string call_id;
    };
    std::vector<Started> agents_;
};
