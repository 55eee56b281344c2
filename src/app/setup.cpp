#include "app/setup.hpp"

#include "app/phone_desk.hpp"
#include "app/phone_host.hpp"
#include "app/state.hpp"
#include "app/updates.hpp"
#include "config/app_config.hpp"
#include "config/version.hpp"
#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/time.hpp"
#include "git/runner.hpp"
#include "jobs/jobs_state.hpp"
#include "jobs/run_record.hpp"
#include "jobs/scheduler.hpp"
#include "phone/asks/asks.hpp"
#include "phone/asks/asks_item.hpp"
#include "phone/gateway/asks_server.hpp"
#include "phone/gateway/gateway.hpp"
#include "phone/mirror/mirror.hpp"
#include "phone/push/push_key.hpp"
#include "phone/words/dispatcher.hpp"
#include "platform/autostart.hpp"
#include "platform/folders.hpp"
#include "platform/procs.hpp"
#include "platform/shell.hpp"
#include "sessions/claude_exe.hpp"
#include "sessions/consoles.hpp"
#include "sessions/editor.hpp"
#include "sessions/hook_channel.hpp"
#include "sessions/hookserver.hpp"
#include "sessions/remote.hpp"
#include "sessions/session_hooks.hpp"
#include "transcripts/transcript.hpp"
#include "transcripts/usage_cache.hpp"
#include "transcripts/usage_worker.hpp"
#include "turns/edits.hpp"
#include "turns/history_state.hpp"
#include "turns/hook_worker.hpp"
#include "turns/snapshot_store.hpp"
#include "turns/turn_store.hpp"

#include <vector>

namespace fs = std::filesystem;

namespace {

std::string debug_optional_path(const std::optional<std::string>& path) {
    return path ? "Some(" + debug_quoted(*path) + ")" : "None";
}

void log_start_line(bool minimized) {
    log_info("start Tallowbrook " + std::string(app_version) + " exe=" + executable_path().string() +
             " claude=" + debug_optional_path(find_claude_exe()) +
             " minimized=" + (minimized ? "true" : "false"));
}

std::shared_ptr<TurnsFolder> open_turns(const fs::path& data) {
    auto turns = std::make_shared<TurnsFolder>(data / "turns");
    (void)make_dirs(turns->path(), true);
    return turns;
}

std::optional<fs::path> write_session_hooks_file(const fs::path& data, const fs::path& exe,
                                                 const std::optional<std::string>& asks_url,
                                                 std::vector<std::string>& startup_errors) {
    auto written = write_session_hooks(data, exe, asks_url, photo_read_rule(data));
    if (written)
        return *written;
    startup_errors.push_back("session hooks: " + written.error());
    return std::nullopt;
}

// The channel's only consumer; it lives until the last sender is gone.
Result<void> start_hook_event_worker(HookReceiver receiver, HookWorkerHandles handles) {
    auto receiving = std::make_shared<HookReceiver>(std::move(receiver));
    auto started = start_detached_thread("hook-events", [receiving, handles = std::move(handles)] {
        hook_event_loop(std::move(*receiving), handles);
    });
    if (!started)
        return fail("hook-event worker: " + started.error());
    return {};
}

// The fields of a hook event that settle or note phone asks; missing ones read as empty text.
void asks_on_hook_event(GatewayShared& phone, const Json& payload) {
    asks_hook_event(phone, hook_session_key(payload), ask_text_field(payload, "hook_event_name"),
                    ask_text_field(payload, "tool_name"), ask_text_field(payload, "tool_use_id"));
}

std::optional<Endpoint> start_hook_server(HookSender worker, std::shared_ptr<Emitter> emitter,
                                          std::shared_ptr<UsageRescanWorker> usage,
                                          std::shared_ptr<GatewayShared> phone,
                                          std::chrono::milliseconds edit_wait,
                                          std::vector<std::string>& startup_errors) {
    HookServerOptions options;
    options.edit_wait = edit_wait;
    options.endpoint_path = endpoint_file();
    options.worker = std::move(worker);
    // Every "Stop" ends a turn: the rescan worker reads that session's transcript first.
    options.on_stop = [usage](const Json& payload) {
        auto path = payload.find("transcript_path");
        usage->request(path != payload.end() && path->is_string() ? path->get<std::string>() : "");
    };
    options.emitter = std::move(emitter);
    options.asks_on_hook_event = [phone](const Json& payload) { asks_on_hook_event(*phone, payload); };
    auto started = hook_server_start(std::move(options));
    if (started) {
        log_info("hook endpoint 127.0.0.1:" + std::to_string(started->port));
        return *started;
    }
    startup_errors.push_back("hook server: " + started.error());
    std::vector<std::string> quoted;
    for (const auto& text : startup_errors)
        quoted.push_back(debug_quoted(text));
    log_warn("hook endpoint failed: [" + join(quoted, ", ") + "]");
    return std::nullopt;
}

std::shared_ptr<HistoryState> open_history(const fs::path& data) {
    fs::path folder = data / "history";
    (void)make_dirs(folder, true);
    history_clear_stale_locks(folder);
    return std::make_shared<HistoryState>(folder);
}

std::shared_ptr<EditsState> open_edits(const fs::path& data) {
    return std::make_shared<EditsState>(data / "edits.json", static_cast<uint64_t>(now_ms()));
}

// On the very first start only, so a user who switched run at log-on off keeps it off.
void enable_autostart_once(const fs::path& data) {
    fs::path marker = data / "autostart-initialised";
    std::error_code ec;
    if (fs::exists(marker, ec))
        return;
    const AppConfig& config = generate_context();
    (void)autostart_enable(
        {std::string(config.identifier), std::string(config.product_name), executable_path()});
    (void)write_file_plain(marker, "1");
}

} // namespace

// The steps run in a fixed order that later steps rely on: the asks port exists before the session
// hooks file names it; the worker and the usage state exist before the hook server hands them events;
// both files are on disk before any console can start.
Result<std::shared_ptr<AppState>> app_setup(const SetupInput& input) {
    auto state = std::make_shared<AppState>();
    state->shell = input.shell;
    state->runtime = input.runtime;
    state->updater = std::make_shared<PageUpdater>(
        update_settings(generate_context(), executable_path().parent_path()), input.shell);
    state->update_first_check = input.limits.update_first_check;
    git_set_deadlines(input.limits.git);
    git_set_memory_limit(input.limits.git_memory);
    std::vector<std::string> startup_errors;

    DataFolder folder = input.data_folder ? *input.data_folder : TRY(open_data_dir());
    state->data_dir = folder.path;
    if (folder.refusal)
        startup_errors.push_back(*folder.refusal);

    if (auto opened = applog_open(state->data_dir / "logs" / "tallowbrook.log"); !opened)
        startup_errors.push_back("log file: " + opened.error());
    log_start_line(input.minimized);

    state->phone = std::make_shared<PhoneGateway>(state->runtime, state->data_dir);
    state->phone_host = make_app_phone_host(state);
    state->push_key = std::make_shared<PushKeyCell>(state->data_dir);
    if (auto asks = asks_server_start(*state->runtime, state->phone->shared))
        state->asks_url = asks->url();
    state->mirror = std::shared_ptr<ConsoleMirror>(state->phone->shared, state->phone->shared->mirror.get());
    state->pty_sessions = std::make_shared<PtySessions>();
    state->remote_states = std::make_shared<RemoteStates>();
    state->editor_shortcuts = std::make_shared<EditorShortcuts>();
    // Orphans of the consoles come to us, so ending a console reaches all it started.
    if (auto adopted = become_child_subreaper(); !adopted)
        log_warn("procs orphans of the consoles cannot be kept in reach: " + adopted.error());

    state->hook_executable = input.hook_executable.value_or(executable_path());
    state->session_hooks_file =
        write_session_hooks_file(state->data_dir, state->hook_executable, state->asks_url, startup_errors);

    state->turns = open_turns(state->data_dir);
    state->history = open_history(state->data_dir);
    state->edits = open_edits(state->data_dir);

    auto [hook_sender, hook_receiver] = make_hook_channel();
    TRY_VOID(start_hook_event_worker(std::move(hook_receiver),
                                     {input.shell, state->turns, state->history, state->edits}));
    state->hook_events = hook_sender;

    // Usage: its worker reads the cache as the last run left it, then rescans for what was written since.
    state->usage = std::make_shared<UsageState>();
    state->usage->path = state->data_dir / "usage-cache.json";
    state->usage_worker = TRY(UsageRescanWorker::start(state->usage, input.shell, claude_projects_dir()));

    state->hook = start_hook_server(hook_sender, input.shell, state->usage_worker, state->phone->shared,
                                    input.limits.hook_edit_wait, startup_errors);

    // Every run reports its record to the pages when it starts and when it ends.
    state->jobs = load_jobs(state->data_dir, [shell = input.shell](const RunRecord& record) {
        shell->emit("job-run", run_record_to_value(record));
    });
    state->jobs->limits = input.limits.jobs;
    if (auto scheduler = start_job_scheduler(state->jobs); !scheduler)
        startup_errors.push_back("job scheduler: " + scheduler.error());

    if (!startup_errors.empty())
        state->startup_error = join(startup_errors, "; ");

    state->phone_desk = make_phone_desk(*state, input.limits.phone_page);
    state->phone_requests = [desk = state->phone_desk](const std::string& cmd, Json args,
                                                       PhoneAnswer answer) {
        phone_request_dispatch(desk, cmd, std::move(args), std::move(answer));
    };
    // Last of the services, so a phone's first request finds every handle in place. A failed start
    // is in the log and in the Phone panel's error.
    if (state->phone->shared->store.snapshot().enabled)
        (void)state->phone->start(state->phone_host);
    state->phone->keep_awake();

    TRY_VOID(input.shell->create_tray());
    enable_autostart_once(state->data_dir);
    // The process identity that toasts and the task bar group by is the desktop entry's here: nothing to set.
    if (!input.minimized)
        input.shell->show_main_window();
    return state;
}
