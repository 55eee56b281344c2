#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The newest plan Claude proposed in a session (its plan tool), whether it still waits for an
// answer, and the questions of its newest question tool call while nobody has answered them; read
// from the transcript's last 6 MiB, newest line first.

struct PlanDetail {
    std::string text; // trimmed
    uint64_t ms = 0;
    std::optional<std::string> file;
    bool pending = false; // no tool result for the call was found
};

struct PlanOption {
    std::string label;
    std::string description;
};

struct PlanQuestion {
    std::string header;
    std::string question;
    bool multi = false;
    std::vector<PlanOption> options;
};

struct SessionPlan {
    std::optional<PlanDetail> plan;
    std::vector<PlanQuestion> questions;
};

// The empty plan for a bad session id, a session without a transcript or a failed read.
SessionPlan session_plan(const std::filesystem::path& projects_dir, std::string_view session);

Json session_plan_to_value(const SessionPlan& plan);
