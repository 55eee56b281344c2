#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "git/diff_rows.hpp"

#include <string>

class TurnsFolder;

// The session's turns, newest first, as the turn writer writes them.
Json turns_list_body(const TurnsFolder& turns, const std::string& session);

// One file of an ended turn, from its tree before to its tree after ("before" is the old side).
Result<DiffFile> turn_diff_body(const TurnsFolder& turns, const std::string& session, const std::string& id,
                                const std::string& file, bool ignore_whitespace);

// Nothing when the tree is still in the repository, else "this turn's snapshot has expired (git
// cleaned it up)".
Result<void> turn_snapshot_exists(const std::string& repo, const std::string& tree);
