#pragma once

#include "core/result.hpp"

#include <string>
#include <vector>

// Stages (`staged` true) or unstages whole files, named literally; no paths runs no git.
Result<void> work_stage_exec(const std::string& repo, const std::vector<std::string>& paths, bool staged);

// Commits what is staged with the trimmed message, then pushes when asked. Answers "Committed <short>
// <subject>" or "Committed and pushed …"; a failed push after the commit fails with "Committed <short>,
// but the push failed: <why>".
Result<std::string> work_commit_exec(const std::string& repo, const std::string& message, bool push);
