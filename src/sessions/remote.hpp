#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Whether Claude Code's Remote Control runs in a session, as its transcript's "system" lines tell.

struct RemoteControlState {
    bool active = false;
    std::optional<std::string> url; // only with an active state
    uint64_t at_ms = 0;             // the line's time; 0 when it has none
};

struct RemoteEntry {
    std::optional<RemoteControlState> last_state;
    uint64_t read_offset = 0; // complete lines up to here have been scanned
};

// Per session id, for the life of the process. One lock: calls are serialised, and two calls for one
// session never scan the same bytes twice.
struct RemoteStates {
    std::mutex lock;
    std::map<std::string, RemoteEntry> entries;
};

// The state of the last line of `text` that starts or ends Remote Control, or none.
std::optional<RemoteControlState> read_bridge_status(std::string_view text);

// Scans the complete lines appended to the session's transcript since the last call; the newest state
// seen so far, or none (also when the session has no transcript).
std::optional<RemoteControlState>
session_remote(RemoteStates& states, const std::filesystem::path& projects_dir, const std::string& session);

// {active, url, at_ms}, or null.
Json remote_state_json(const std::optional<RemoteControlState>& state);
