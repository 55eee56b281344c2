#pragma once

#include "transcripts/digest_types.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The background shells of each session's latest digest, for one process. A session's list is only
// replaced whole; nothing is ever removed.

// A copy of the session's shell with that task id, or none.
std::optional<BackgroundShell> background_shell_cache_get(const std::string& session,
                                                          const std::string& task);

// Takes the lock and replaces the session's list.
void background_shell_cache_put(const std::string& session, std::vector<BackgroundShell> shells);

// For a caller that digests and stores under the lock, so no other store comes between: the lock,
// and the store for its holder.
std::unique_lock<std::mutex> background_shell_cache_lock();
void background_shell_cache_put_locked(const std::unique_lock<std::mutex>& held, const std::string& session,
                                       std::vector<BackgroundShell> shells);
