#pragma once

#include "core/json.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Work that may wait on a file or a child from outside runs in the lane of what it waits on: one
// lane per folder (a repository, a code or document root), per snapshot store, per command that
// scans (transcripts, Claude Code's configuration). A lane runs its calls one at a time, in the
// order posted, and every busy lane has a thread of its own, up to a bound: calls stuck on one
// hostile repository hold one thread, and a call in another lane never waits behind them.
class LanePool {
public:
    LanePool(std::string thread_prefix, unsigned max_threads);
    ~LanePool();
    LanePool(const LanePool&) = delete;
    LanePool& operator=(const LanePool&) = delete;

    void post(const std::string& lane, std::function<void()> task);

    // Ends the threads once their current tasks are done; what is still queued is dropped.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where a call waits: the folder, or the snapshot store of the folder, that its argument `arg`
// names; the user's own writes to the repository it names, which may run hooks and reach the
// network and so never hold up its reads; the repositories of the turns of the session it names;
// or, naming no place, a lane of the caller's own name.
enum class LanePlace : uint8_t { Own, Folder, Writes, Snapshots, Session };

struct LaneOf {
    LanePlace place = LanePlace::Own;
    std::string_view arg;
};

constexpr LaneOf folder_lane(std::string_view arg) { return {LanePlace::Folder, arg}; }
constexpr LaneOf writes_lane(std::string_view arg) { return {LanePlace::Writes, arg}; }
constexpr LaneOf snapshots_lane(std::string_view arg) { return {LanePlace::Snapshots, arg}; }
constexpr LaneOf session_lane(std::string_view arg) { return {LanePlace::Session, arg}; }

// The lane of one call of `caller` with these arguments. A folder is compared as written, made
// lexically normal, so the page's and the phone's calls on one repository share its lane; a session
// as written.
std::string lane_name(const LaneOf& lane, std::string_view caller, const Json& args);
// The lane of work at `place` on `folder`, or of work of its own named `folder`.
std::string lane_name(LanePlace place, std::string_view folder);
