#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The records of a session's digest, which its steps fill one pass at a time.

// A command Claude Code ran in the background of a session.
struct BackgroundShell {
    std::string id; // the task id: 1 to 64 ASCII letters and digits
    std::string tool;
    std::string command;
    std::string description;
    std::string status = "running"; // then "completed", "failed", "killed" or "stopped"
    std::string note;
    uint64_t started_ms = 0;
    uint64_t ended_ms = 0;
    std::string output; // the path of its `<task>.output` file, empty when Claude did not say
};

// One entry of the session's task list.
struct DigestTask {
    std::string id; // its position in a "TodoWrite" list, from 1, or the id a "TaskCreate" reported
    std::string subject;
    std::string status = "pending";
    std::string active; // its `activeForm`
};

// A sub-agent the session started.
struct DigestAgent {
    std::string id; // as its result reported it; empty until then
    std::string description;
    std::string kind;
    std::string status = "running"; // then "done" or "failed"
    uint64_t started_ms = 0;
    uint64_t ended_ms = 0; // the time of the result that finished it
};

struct WalkFile {
    std::string path;
    uint32_t edits = 1;
    bool created = false; // the first call that touched it was "Write"
};

struct WalkCommand {
    std::string command;
    bool ok = true;
    bool pending = true; // until its result is read
    bool test = false;
};

// What happened since the last prompt the user typed.
struct DigestWalk {
    std::string prompt;
    uint64_t started_ms = 0;
    uint64_t ended_ms = 0;
    std::vector<WalkFile> files;       // in the order first touched
    std::vector<WalkCommand> commands; // at most 40
    uint32_t tests_run = 0;
    uint32_t tests_failed = 0;
    uint32_t tool_calls = 0;
    std::string summary; // Claude's latest words, at most 1200 characters
};

// What one session is doing, read from one pass over its transcript's tail.
struct SessionDigest {
    std::vector<DigestTask> tasks;
    std::vector<DigestAgent> agents; // newest first, at most 20
    std::optional<DigestWalk> walk;
    std::optional<std::string> permission_mode;
    uint32_t images = 0;                 // image parts in tool results
    std::vector<BackgroundShell> shells; // newest first, at most 30
};
