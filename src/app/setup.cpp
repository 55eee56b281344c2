#include "app/setup.hpp"

#include "app/state.hpp"
#include "config/app_config.hpp"
#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "jobs/jobs_state.hpp"
#include "phone/asks_server.hpp"
#include "phone/store.hpp"
#include "platform/autostart.hpp"
#include "platform/folders.hpp"
#include "platform/shell.hpp"
#include "sessions/claude_exe.hpp"
#include "turns/edits.hpp"
#include "turns/history_config.hpp"

#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* app_version = "0.15.2";

std::string debug_optional_path(const std::optional<std::string>& path) {
    return path ? "Some(" + debug_quoted(*path) + ")" : "None";
}

void log_start_line(bool minimized) {
    log_info("start Tallowbrook " + std::string(app_version) + " exe=" + executable_path().string() +
             " claude=" + debug_optional_path(find_claude_exe()) + " minimized=" + (minimized ? "true" : "false"));
}

std::shared_ptr<TurnsFolder> open_turns(const fs::path& data) {
    auto turns = std::make_shared<TurnsFolder>();
    turns->path = data / "turns";
    (void)make_dirs(turns->path);
    return turns;
}

std::shared_ptr<HistoryState> open_history(const fs::path& data) {
    fs::path folder = data / "history";
    (void)make_dirs(folder);
    return std::make_shared<HistoryState>(folder);
}

std::shared_ptr<EditsState> open_edits(const fs::path& data) {
    fs::path path = data / "edits.json";
    return std::make_shared<EditsState>(path, edits_read(path), now_ms());
}

// On the very first start only, so a user who switched run at log-on off keeps it off.
void enable_autostart_once(const fs::path& data) {
    fs::path marker = data / "autostart-initialised";
    std::error_code ec;
    if (fs::exists(marker, ec))
        return;
    const AppConfig& config = generate_context();
    (void)autostart_enable({std::string(config.identifier), std::string(config.product_name), executable_path()});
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
    std::vector<std::string> startup_errors;

    state->data_dir = data_dir();
    (void)make_dirs(state->data_dir, true);

    if (auto opened = applog_open(state->data_dir / "logs" / "tallowbrook.log"); !opened)
        startup_errors.push_back("log file: " + opened.error());
    log_start_line(input.minimized);

    state->phone = std::make_shared<PhoneState>(phone_store_read(state->data_dir), state->data_dir / "phones.json");
    if (auto asks = asks_server_start(*state->runtime, state->phone))
        state->asks_url = asks->url();

    state->turns = open_turns(state->data_dir);
    state->history = open_history(state->data_dir);
    state->edits = open_edits(state->data_dir);

    state->jobs = load_jobs(state->data_dir);

    if (!startup_errors.empty())
        state->startup_error = join(startup_errors, "; ");

    TRY_VOID(input.shell->create_tray());
    enable_autostart_once(state->data_dir);
    // The process identity that toasts and the task bar group by is the desktop entry's here: nothing to set.
    if (!input.minimized)
        input.shell->show_main_window();
    return state;
}
