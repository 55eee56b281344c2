#pragma once

#include "core/result.hpp"
#include "jobs/job.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a run hands the `claude` child: options first, then "--" and the prompt, so a prompt that
// begins with "-" stays the prompt and "--allowedTools" (which takes several values) ends there.
std::vector<std::string> job_claude_args(const Job& job, const std::string& prompt);

// A budget Claude Code takes: none (0 or less is none too), or at least $0.01, since it is passed with
// two decimals and Claude Code refuses "0.00". The error is the sentence the job editor answers.
Result<void> check_budget(std::optional<double> max_cost);

// The system prompt that tells Claude it runs unattended as the named job.
std::string unattended_system_prompt(const std::string& job_name);

// Read, Glob, Grep, WebSearch, WebFetch, Edit, Write and Bash(<pattern>) as the permissions allow.
std::vector<std::string> allowed_tools(const Permissions& permissions);

// `base` without Claude Code's session variables, then `tag` ("NAME=value", which finds the run's
// orphans again), then each secret in the job's order.
std::vector<std::string> job_environment(std::vector<std::string> base, const std::string& tag,
                                         const std::vector<std::pair<std::string, std::string>>& secrets);
