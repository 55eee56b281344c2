// Starting a console: program lookup, arguments, environment, the log line, the terminal and its two threads.
#include "sessions/consoles.hpp"

#include "core/applog.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "sessions/claude_exe.hpp"
#include "sessions/console_threads.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Smallest size the terminal is opened with: a request of 0 by 0 becomes 10 columns by 2 rows in
// open_console_pty.
constexpr uint16_t min_cols = 10;
constexpr uint16_t min_rows = 2;

// Each of these options has its value in the argument after it, which masked_args_for_log skips as
// well.
bool is_masked_option(std::string_view arg) {
    return arg == "-n" || arg == "--name" || arg == "--system-prompt" || arg == "--append-system-prompt";
}

// An entry without "=" counts as a name as a whole, because find then gives npos and substr takes
// everything.
std::string env_name(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

} // namespace

// The terminal held until now is hung up before its pointer is replaced, just as the destructor
// would do. The source is left with a null pointer, so its own destructor hangs nothing up.
PtyMaster& PtyMaster::operator=(PtyMaster&& other) {
    if (this != &other) {
        if (pty_)
            pty_->hang_up();
        pty_ = std::move(other.pty_);
    }
    return *this;
}

// Other holders of the same Pty, such as the entry's writer or the reader thread, do not delay the
// hang-up: it happens when this object goes, not when the last pointer does.
PtyMaster::~PtyMaster() {
    if (pty_)
        pty_->hang_up();
}

std::vector<std::string> console_args_with_settings(std::vector<std::string> args,
                                                    const std::optional<std::string>& settings_file) {
    if (!settings_file)
        return args;
    // What follows "--" is the prompt, so the option has to come before it: {"-c", "--", "hi"}
    // becomes {"-c", "--settings", file, "--", "hi"}. Without a "--" the search gives end() and
    // the pair is appended.
    auto end_of_options = std::find(args.begin(), args.end(), "--");
    args.insert(end_of_options, {"--settings", *settings_file});
    return args;
}

std::string masked_args_for_log(const std::vector<std::string>& args) {
    std::vector<std::string> shown;
    for (size_t i = 0; i < args.size(); ++i) {
        if (is_masked_option(args[i])) {
            shown.push_back(quoted_literal(args[i] + " <not logged>"));
            // Steps over the option's value; when the option is the last argument, the loop just
            // ends.
            ++i;
        } else if (args[i] == "--") {
            shown.push_back(quoted_literal("-- <prompt>"));
            // Everything from here on is prompt text, so nothing after "--" is looked at.
            break;
        } else {
            shown.push_back(quoted_literal(args[i]));
        }
    }
    return "[" + join(shown, ", ") + "]";
}

std::vector<std::string> without_claude_session_variables(std::vector<std::string> env) {
    // Names are case-sensitive here: only the exact names leave.
    std::erase_if(env, [](const std::string& entry) {
        // The whole name is compared, so "CLAUDE_PID=7" goes and "CLAUDE_PID_X=7" stays.
        std::string name = env_name(entry);
        return std::find(CLAUDE_ENV_STRIP.begin(), CLAUDE_ENV_STRIP.end(), name) != CLAUDE_ENV_STRIP.end();
    });
    return env;
}

std::vector<std::string> console_environment(std::vector<std::string> base,
                                             const std::vector<std::pair<std::string, std::string>>& extra) {
    // Stripping comes before `extra` is applied, so a variable the caller sets on purpose stays
    // even when its name is on the strip list.
    base = without_claude_session_variables(std::move(base));
    env_set(base, "TERM", "xterm-256color");
    env_set(base, "COLORTERM", "truecolor");
    for (const auto& [name, value] : extra)
        env_set(base, name, value);
    return base;
}

// The child gets these as C strings: a NUL would cut one short (an id "ab\0cd" would name tab "ab").
static bool spec_holds_nul(const ConsoleSpec& spec) {
    auto nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    if (nul(spec.id) || nul(spec.program) || nul(spec.cwd) ||
        std::any_of(spec.args.begin(), spec.args.end(), nul))
        return true;
    return std::any_of(spec.env.begin(), spec.env.end(),
                       [&](const auto& entry) { return nul(entry.first) || nul(entry.second); });
}

// The steps run from cheap checks to ones that must be undone: validate, open the terminal, start
// the child, register the entry, start the threads. The entry goes in before the threads so that
// the exit waiter of a child that ends at once finds something to withdraw.
Result<void> open_console_pty(const std::shared_ptr<PtySessions>& sessions, const ConsoleSpec& spec,
                              ConsoleOutput output, ConsoleExitCallback on_exit) {
    if (spec_holds_nul(spec))
        return fail("an id, folder or argument of the console holds a NUL character");
    {
        std::lock_guard guard(sessions->lock);
        if (sessions->sessions.contains(spec.id))
            return fail("session " + spec.id + " is already running");
    }
    std::error_code error;
    // With an error code the check does not throw: a path that cannot be examined is reported like
    // a missing folder.
    if (!std::filesystem::is_directory(spec.cwd, error))
        return fail("folder does not exist: " + spec.cwd);

    auto opened = Pty::open(std::max(spec.cols, min_cols), std::max(spec.rows, min_rows));
    if (!opened)
        return fail("openpty: " + opened.error());
    std::shared_ptr<Pty> pty = *opened;

    PtyCommand command{spec.program, spec.args, spec.cwd,
                       console_environment(current_environment(), spec.env)};
    auto started = pty->start(command);
    if (!started)
        return fail("spawn " + spec.program + ": " + started.error());
    pid_t pid = *started;
    // The text matches the variable spawn_claude_console puts in the child's environment; change
    // the two together.
    ProcessTreeKiller killer(pid, "TALLOWBROOK_TAB=" + spec.id);

    {
        std::lock_guard guard(sessions->lock);
        // `output.flow` is copied into the entry here because `output` itself is moved into the
        // threads below. The entry and the threads then share one flow, which is how an
        // acknowledgement can reach the reader.
        sessions->sessions.insert_or_assign(
            spec.id, PtySession{static_cast<uint32_t>(pid), PtyMaster(pty), pty, killer, output.flow});
    }

    ConsoleThreads threads{spec.id,           pty, pid, killer.killed_flag(), sessions, std::move(output),
                           std::move(on_exit)};
    if (auto launched = start_console_threads(std::move(threads)); !launched) {
        // Left registered, the tab would stay "already running" for ever: end the child and withdraw it.
        killer.kill_now();
        {
            std::lock_guard guard(sessions->lock);
            auto found = sessions->sessions.find(spec.id);
            // The terminal is compared as well as the id, so only the entry made by this call is
            // erased. Erasing it also hangs the terminal up through PtyMaster.
            if (found != sessions->sessions.end() && found->second.master.pty() == pty.get())
                sessions->sessions.erase(found);
        }
        (void)pty_wait_exit(pid, *killer.killed_flag());
        return fail(launched.error());
    }
    return {};
}

Result<void> spawn_claude_console(const std::shared_ptr<Emitter>& app,
                                  const std::shared_ptr<ConsoleListener>& mirror,
                                  const std::shared_ptr<PtySessions>& sessions, const ConsoleRequest& request,
                                  const std::optional<std::string>& settings_file) {
    auto program = find_claude_exe();
    if (!program)
        return fail("claude CLI not found on PATH (expected ~/.local/bin/claude)");
    std::vector<std::string> args = console_args_with_settings(request.args, settings_file);
    std::vector<std::pair<std::string, std::string>> env = {{"TALLOWBROOK_TAB", request.id}};

    // The mirror learns the size before the child starts, since output may arrive from the reader
    // thread before open_console_pty returns.
    mirror->console_size(request.id, request.cols, request.rows, true);
    log_info("spawn " + short_id(request.id) + " cwd=" + request.cwd + " args=" + masked_args_for_log(args) +
             " size=" + std::to_string(request.cols) + "x" + std::to_string(request.rows));

    ConsoleSpec spec{request.id, *program, args, request.cwd, env, request.cols, request.rows};
    auto opened =
        open_console_pty(sessions, spec, console_output(app, mirror), console_exit_callback(app, mirror));
    if (!opened) {
        log_warn("spawn " + short_id(request.id) + " failed: " + opened.error());
        mirror->console_removed(request.id);
        return fail(opened.error());
    }
    return {};
}
