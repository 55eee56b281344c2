#pragma once

#include "core/result.hpp"
#include "turns/tries.hpp"

#include <memory>
#include <string>
#include <vector>

struct JobsState;

// Saves a disabled, read-only job of the main folder that asks Claude Code to compare the usable
// tries and recommend one (reusing the folder's earlier judge job of the same task), and starts a
// run of it now; answers the job's id.
Result<std::string> tries_judge_body(const std::shared_ptr<JobsState>& jobs, const std::string& main,
                                     const std::string& task, const std::vector<TryRef>& tries);
