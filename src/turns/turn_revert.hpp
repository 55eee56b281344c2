#pragma once

#include "core/result.hpp"
#include "turns/restore_result.hpp"

#include <optional>
#include <string>
#include <vector>

class TurnsFolder;

// Puts the chosen files of an ended turn (all of them without a list) back to their state before
// it, each only while it still holds what the turn left; records the writes as a "revert" turn.
Result<RestoreResult> turn_revert_body(TurnsFolder& turns, const std::string& session, const std::string& id,
                                       const std::optional<std::vector<std::string>>& paths);

// Puts every path that differs from the turn's tree before back to it, later changes included;
// records the writes as a "revert" turn.
Result<RestoreResult> turn_restore_before_body(TurnsFolder& turns, const std::string& session,
                                               const std::string& id);
