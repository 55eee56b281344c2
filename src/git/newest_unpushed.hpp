#pragma once

#include "git/log.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Which of the newest commits of HEAD no remote-tracking branch holds.
struct NewestUnpushed {
    bool every = false; // no remote-tracking branch: every commit is unpushed
    CommitSet commits;  // otherwise the unpushed ones of the log's rows (a walk's may hold more)
    std::optional<std::string> error; // git could not tell: its message
};

// The log's rows (newest first, with their parents), waited for when first asked; empty when the
// log failed.
using LogRows = std::function<const std::vector<CommitEntry>&()>;

// Whether a commit is pushed depends only on the commits the remote-tracking branches point at, so
// what a walk found is remembered under those, and a row whose parent is unpushed is unpushed too:
// after a commit the marks need no walk, only after the remotes move. Never fails; what git could
// not tell comes back in `error`.
NewestUnpushed newest_unpushed(const std::string& repo, uint32_t newest, const LogRows& rows);
