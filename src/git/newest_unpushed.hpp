#pragma once

#include "git/log.hpp"

#include <cstdint>
#include <string>

// Which of the newest commits of HEAD no remote-tracking branch holds.
struct NewestUnpushed {
    bool every = false; // no remote-tracking branch: every commit is unpushed
    CommitSet commits;  // otherwise these, as unpushed_commits(repo, newest) gives them
};

// The same commits always give the same walk, so a walk is remembered by the commits HEAD and the
// remote-tracking branches point at, and done again only once one of them moves. Never fails.
NewestUnpushed newest_unpushed(const std::string& repo, uint32_t newest);
