/*
 * Finds a page's command by name and runs it where its kind says: at once, in a lane, on the
 * serial queue or on the window's thread. Whichever way is taken, the same closure runs: it calls
 * the handler through run_handler, which turns exceptions into errors, and passes the result to
 * the reply. SerialQueue keeps order by having at most one drain under way on the runtime's pool.
 * The state is copied into the closure at dispatch, so set_state affects later calls only.
 */
#include "app/dispatch.hpp"

#include "app/state.hpp"
#include "core/applog.hpp"
#include "core/json_fields.hpp"
#include "core/runtime.hpp"
#include "core/threads.hpp"
#include "git/runner.hpp"
#include "platform/shell.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

// Jobs run on the command pool one after another, in the order posted.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(Runtime& runtime) : runtime_(runtime) {}

    bool wait_idle(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        // The flag falls only after the last job has returned, so idle means finished, not just
        // taken from the queue. Jobs posted during the wait prolong it.
        return idle_.wait_for(guard, limit, [this] { return !draining_; });
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(std::move(job));
            // Only the post that finds the flag false starts a drain. Three quick posts while the
            // first job runs make one drain that takes all three in turn.
            if (std::exchange(draining_, true))
                return;
        }
        // The captured pointer keeps the queue alive until the drain ends, even if the dispatcher
        // is gone by then. shared_from_this needs the queue to be owned by a shared_ptr.
        runtime_.post_blocking([queue = shared_from_this()] { queue->drain(); });
    }

private:
    void drain() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard guard(lock_);
                // The empty test and the clearing of the flag share one lock. Were they apart, a
                // job posted in between would see a drain still under way and be left lying.
                if (jobs_.empty()) {
                    draining_ = false;
                    idle_.notify_all();
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without the lock, so a job may itself post to this queue. An exception leaving
            // this loop would leave draining_ set, and no later post would start a drain.
            run_guarded("a serial command", job);
        }
    }

    Runtime& runtime_;
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    bool draining_ = false;
    std::condition_variable idle_;
};

namespace {

Result<ReplyValue> as_reply(Result<Json> result) {
    if (!result)
        return fail(std::move(result.error()));
    return ReplyValue(std::move(*result));
}

// The arguments are one object; null stands for none.
Result<ReplyValue> call_handler(const Command& command, const std::shared_ptr<AppState>& state,
                                const Json& args) {
    static const Json empty_args = Json::object();
    if (!args.is_object() && !args.is_null())
        return fail("invalid args for command `" + std::string(command.name) +
                    "`: invalid type: " + json_kind_description(args) + ", expected a map");
    const Json& given = args.is_object() ? args : empty_args;
    // Tested before the state, so that a plain command can answer without one.
    if (command.plain)
        return as_reply(command.plain(given));
    if (!state)
        return fail("the application state is not available yet for parameter `state` of command `" +
                    std::string(command.name) + "`");
    if (command.written)
        return command.written(*state, given);
    return as_reply(command.handler(*state, given));
}

// A handler that throws is a fault of ours: the page gets an error answer, the log the details.
// The git a command runs reads within one read deadline, however often it starts git.
Result<ReplyValue> run_handler(const Command& command, const std::shared_ptr<AppState>& state,
                               const Json& args) {
    GitCallDeadlines deadlines;
    std::string reason;
    try {
        return call_handler(command, state, args);
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown exception";
    }
    // Only exceptions reach this point; an error the handler returns goes back from the try block
    // without being logged here.
    log_error("command " + std::string(command.name) + " failed: " + reason);
    return fail("internal error: " + reason);
}

} // namespace

std::string command_not_found(std::string_view name) {
    constexpr std::string_view desktop = "plugin:";
    // For example, "plugin:dialog|open" gives "dialog|open not allowed".
    if (name.starts_with(desktop))
        return std::string(name.substr(desktop.size())) + " not allowed";
    return "Command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(std::span<const Command> table, Runtime& runtime)
    : table_(table), runtime_(runtime), serial_(std::make_shared<SerialQueue>(runtime)) {}

// state_ has no lock, so this belongs on the thread that dispatches.
void Dispatcher::set_state(std::shared_ptr<AppState> state) { state_ = std::move(state); }

bool Dispatcher::wait_for_serial(std::chrono::milliseconds limit) { return serial_->wait_idle(limit); }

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
    // The lane is worked out first because the closure below moves the arguments away.
    std::string lane = command->kind == CommandKind::Async ? lane_name(command->lane, name, args) : "";
    auto run = [command, state = state_, args = std::move(args), reply = std::move(reply)] {
        reply(run_handler(*command, state, args));
    };
    switch (command->kind) {
    case CommandKind::Sync:
        run();
        break;
    case CommandKind::Async:
        runtime_.post_in_lane(lane, std::move(run));
        break;
    case CommandKind::Serial:
        serial_->post(std::move(run));
        break;
    case CommandKind::Window:
        if (state_ && state_->shell)
            state_->shell->run_on_main(std::move(run));
        else
            run();
        break;
    }
    return true;
}
