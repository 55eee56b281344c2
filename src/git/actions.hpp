#pragma once

#include "core/result.hpp"

#include <string>

// "fetch", "pull" (fast-forward only), "push" or "reword" (`hash` and `message`) in the repository at
// `path`, logged ok or failed. There is no force-push anywhere.
Result<std::string> git_action_exec(const std::string& path, const std::string& action,
                                    const std::string& hash, const std::string& message);

struct PushOutcome {
    bool failed = false;
    std::string text; // git's report, or why the push was not run
};

// Pushes the branch to its upstream, or to origin as its new upstream.
PushOutcome git_push(const std::string& repo);

// Rewrites the message of the unpushed commit `hash` of the current branch and re-creates the newer
// commits with their trees, authors and author dates; answers the new short hash of HEAD.
Result<std::string> git_reword(const std::string& repo, const std::string& hash, const std::string& message);
