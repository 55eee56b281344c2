#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct AppState;
class Runtime;

enum class CommandKind { Inline, Sync, Async };

using CommandHandler = Result<Json> (*)(AppState& state, const Json& args);

struct Command {
    std::string_view name;
    CommandKind kind;
    CommandHandler handler;
    bool needs_state = true; // false: answered even before setup has stored the state
};

using CommandReply = std::function<void(Result<Json>)>;

// The fixed command table: every area's commands.
std::span<const Command> command_table();

// Routes one page call. Inline and synchronous commands run on the calling (main) thread, asynchronous
// ones on the runtime's blocking pool; a handler that throws is answered "internal error: …" and
// logged. Returns false, having dropped the call, when the name is not known; the caller then rejects
// it with command_not_found(name).
class Dispatcher {
public:
    Dispatcher(std::span<const Command> table, Runtime& runtime);

    // Before setup has stored the state, commands fail as not having it.
    void set_state(std::shared_ptr<AppState> state);

    bool dispatch(const std::string& name, Json args, CommandReply reply);

    // The entry of that exact name (case-sensitive), or null.
    const Command* find(std::string_view name) const;

private:
    std::span<const Command> table_;
    Runtime& runtime_;
    std::shared_ptr<AppState> state_;
};

std::string command_not_found(std::string_view name);
