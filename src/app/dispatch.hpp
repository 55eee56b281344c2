#pragma once

#include "core/json.hpp"
#include "core/lanes.hpp"
#include "core/reply_value.hpp"
#include "core/result.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct AppState;
class Runtime;
class SerialQueue;

// How a command runs. The dispatcher is called on the main thread, the one of the window's event loop.
//   Sync:   at once on the calling thread; only answers from memory.
//   Async:  in its lane (core/lanes.hpp), in any order but one at a time within a lane: everything
//           that touches the disk, a child process or a peer, or waits. The table names the lane:
//           the folder, repository or snapshot store an argument names, else the command's own.
//   Serial: on the command pool, one after another in the order called: writes (and the reads that
//           must see them) whose order matters.
//   Window: on the main thread, after what is queued there: calls into the window.
enum class CommandKind { Sync, Async, Serial, Window };

using CommandHandler = Result<Json> (*)(AppState& state, const Json& args);
// A command that needs no state, answered before setup has stored it too.
using PlainCommandHandler = Result<Json> (*)(const Json& args);
// A command whose answer is too large to build as a tree hands over its text, written already.
using WrittenCommandHandler = Result<ReplyValue> (*)(AppState& state, const Json& args);

struct Command {
    std::string_view name;
    CommandKind kind;
    CommandHandler handler = nullptr;
    PlainCommandHandler plain = nullptr;
    WrittenCommandHandler written = nullptr;
    LaneOf lane; // of an Async command

    constexpr Command(std::string_view name, CommandKind kind, CommandHandler handler, LaneOf lane = {})
        : name(name), kind(kind), handler(handler), lane(lane) {}
    constexpr Command(std::string_view name, CommandKind kind, PlainCommandHandler plain, LaneOf lane = {})
        : name(name), kind(kind), plain(plain), lane(lane) {}
    constexpr Command(std::string_view name, CommandKind kind, WrittenCommandHandler written,
                      LaneOf lane = {})
        : name(name), kind(kind), written(written), lane(lane) {}
};

using CommandReply = std::function<void(Result<ReplyValue>)>;

// The fixed command table: every area's commands.
std::span<const Command> command_table();

// Routes one page call as its kind says; a handler that throws is answered "internal error: …" and
// logged. Returns false, having dropped the call, when the name is not known; the caller then rejects
// it with command_not_found(name).
class Dispatcher {
public:
    Dispatcher(std::span<const Command> table, Runtime& runtime);

    // Before setup has stored the state, commands fail as not having it.
    void set_state(std::shared_ptr<AppState> state);

    bool dispatch(const std::string& name, Json args, CommandReply reply);

    // Waits, at most `limit`, until the serial commands called so far have answered, so that a quit
    // from outside the table keeps their writes. False when the time ran out.
    bool wait_for_serial(std::chrono::milliseconds limit);

    // The entry of that exact name (case-sensitive), or null.
    const Command* find(std::string_view name) const;

private:
    std::span<const Command> table_;
    Runtime& runtime_;
    std::shared_ptr<SerialQueue> serial_;
    std::shared_ptr<AppState> state_;
};

// "Command {name} not found"; for a desktop operation ("plugin:…") "{area}|{operation} not allowed".
std::string command_not_found(std::string_view name);
