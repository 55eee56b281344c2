#pragma once

#include "core/json.hpp"
#include "transcripts/digest_types.hpp"

#include <filesystem>
#include <string>

Json background_shell_to_json(const BackgroundShell& shell);
Json session_digest_to_json(const SessionDigest& digest);

// Never fails: an unreadable transcript gives the empty digest.
SessionDigest digest_transcript(const std::filesystem::path& transcript);

// The session's digest (empty without a transcript); its shells go to the background-shell cache.
Json session_digest(const std::string& session);

// The last 24 MiB of a file as text (invalid UTF-8 replaced), without the cut first line; empty text
// when it cannot be read.
std::string transcript_tail_text(const std::filesystem::path& path);
