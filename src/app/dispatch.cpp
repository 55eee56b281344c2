#include "app/dispatch.hpp"

#include "app/state.hpp"
#include "core/applog.hpp"
#include "core/runtime.hpp"

#include <exception>

namespace {

Result<Json> call_handler(const Command& command, const std::shared_ptr<AppState>& state, const Json& args) {
    static AppState no_state;
    if (!state && !command.needs_state)
        return command.handler(no_state, args.is_object() ? args : Json::object());
    if (!state)
        return fail("the application state is not available yet for parameter `state` of command `" +
                    std::string(command.name) + "`");
    static const Json empty_args = Json::object();
    return command.handler(*state, args.is_object() ? args : empty_args);
}

// A handler that throws is a fault of ours: the page gets an error answer, the log the details.
Result<Json> run_handler(const Command& command, const std::shared_ptr<AppState>& state, const Json& args) {
    std::string reason;
    try {
        return call_handler(command, state, args);
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown exception";
    }
    log_error("command " + std::string(command.name) + " failed: " + reason);
    return fail("internal error: " + reason);
}

} // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Dispatcher::Dispatcher(std::span<const Command> table, Runtime& runtime) : table_(table), runtime_(runtime) {}

void Dispatcher::set_state(std::shared_ptr<AppState> state) { state_ = std::move(state); }

const Command* Dispatcher::find(std::string_view name) const {
    for (const Command& command : table_)
        if (command.name == name)
            return &command;
    return nullptr;
}

bool Dispatcher::dispatch(const std::string& name, Json args, CommandReply reply) {
    const Command* command = find(name);
    if (!command)
        return false;
    if (command->kind != CommandKind::Async) {
        reply(run_handler(*command, state_, args));
        return true;
    }
    runtime_.post_blocking([command, state = state_, args = std::move(args), reply = std::move(reply)] {
        reply(run_handler(*command, state, args));
    });
    return true;
}
