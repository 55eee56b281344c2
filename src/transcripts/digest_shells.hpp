#pragma once

#include "transcripts/digest_types.hpp"

#include <unordered_map>
#include <unordered_set>

struct TranscriptRecord;

// The digest's steps that find the background shells: task notices, then the calls and their results.
class ShellSteps {
public:
    void notices(const TranscriptRecord& record, uint64_t ts);
    void calls(const TranscriptRecord& record, uint64_t ts);
    // The notices applied, newest first, at most 30.
    std::vector<BackgroundShell> finish();

private:
    struct Call {
        std::string tool;
        std::string command;
        std::string description;
    };
    struct Notice {
        std::string status;
        std::string note;
        uint64_t ts = 0;
    };

    std::unordered_map<std::string, Call> pending_;
    std::unordered_map<std::string, Notice> notices_;
    std::vector<BackgroundShell> shells_;
    std::unordered_set<std::string> ids_;
};
