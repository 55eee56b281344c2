#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>

// The instruction and command patterns a review job starts with; its last line asks Claude for
// the status line the run takes its status from.
extern const std::string_view review_default_prompt;
inline constexpr std::array<std::string_view, 4> review_default_commands = {"git log *", "git diff *",
                                                                            "git show *", "git status *"};

// {prompt, commands}: what the job dialog fills a new review job with.
Json review_defaults();

struct JobsState;

// The repository's review job, made on first use (disabled, weekdays at 18:00), and a run of it
// started now; answers its id. The folders match with "\" as "/" and without trailing "/".
Result<std::string> review_start(const std::shared_ptr<JobsState>& jobs, const std::string& repo);
