#pragma once

#include "transcripts/usage_cache.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One main session with its subagents, turned into one cost per local day.
struct SessionCost {
    std::map<std::string, double> cost_by_day;   // the candidate that stands: the tally's or the estimates
    std::map<std::string, Tokens> tokens_by_day; // main transcript and counted subagents
    Tokens agent_tokens;                         // every day of the counted subagents
    double agent_cost = 0;                       // estimated USD of every day of the counted subagents
    uint32_t agents = 0;                         // subagents with at least one counted message
    bool estimated = false;                      // cost_by_day is the estimate map
};

// The subagent states by the session that holds them. Borrows from `agents`: valid only while the
// usage lock is held.
using AgentsBySession = std::unordered_map<std::string_view, std::vector<const FileState*>>;
AgentsBySession usage_agents_by_session(const std::unordered_map<std::string, FileState>& agents);

// The cost per day of `main` and its subagents: Claude Code's own running tally spread over the
// days by their estimates, unless the transcripts' estimates add up to more (or there is no tally).
SessionCost usage_cost_by_day(const FileState& main, const std::vector<const FileState*>& agents);
