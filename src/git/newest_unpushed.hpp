#pragma once

#include "core/result.hpp"
#include "git/commit_entry.hpp"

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

// The commits of HEAD on no remote-tracking branch; the error is git's (a broken remote ref, ...).
// With `newest`, only the first that many of them in the log's order: enough to mark the newest
// `newest` commits of HEAD, without walking a history that no remote holds.
Result<CommitSet> unpushed_commits(const std::string& repo, std::optional<uint32_t> newest = std::nullopt);
