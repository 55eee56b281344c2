#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Which session made a commit: a recorded turn open at the commit's time, else a transcript of the
// repository's project folders that shows the commit being made.
struct CommitOrigin {
    std::string session;
    std::optional<std::string> turn; // none when only a transcript links the commit
    std::string label;
    std::string how; // "turn" or "transcript"
};

Json commit_origin_to_value(const std::optional<CommitOrigin>& origin);

// `hash` is any commit name git accepts, refused when git would read it as an option. Git's own
// error when it names no commit; none when nothing links the commit to a session.
Result<std::optional<CommitOrigin>> commit_origin(const std::filesystem::path& turns_folder,
                                                  const std::filesystem::path& projects_dir,
                                                  const std::string& repo, const std::string& hash);

// The session id of the transcript (file stem) that shows the commit, else of the first one that ran
// git commit at its time; none when no candidate transcript does.
std::optional<std::string> commit_transcript_session(const std::filesystem::path& projects_dir,
                                                     const std::string& repo, std::string_view full_id,
                                                     uint64_t commit_ms);

// Git's summary line after a commit: "[<branch> <abbreviated id>]".
bool transcript_shows_commit(std::string_view text, std::string_view full_id);

// A tool call that ran git commit with its result around `commit_ms`.
bool find_commit_turn(std::string_view text, uint64_t commit_ms);
