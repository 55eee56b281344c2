#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// One commit of a log, as the workbench and the phone show it.
struct CommitEntry {
    std::string hash;
    std::string short_hash; // "short" in JSON
    std::string subject;
    std::string body; // trimmed; empty without one
    std::string author;
    uint64_t time_ms = 0; // committer time
    std::vector<std::string> parents;
    bool pushed = true;
};

// Full commit ids.
using CommitSet = std::unordered_set<std::string>;
