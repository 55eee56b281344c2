#pragma once

#include "phone/shared/host_request.hpp"
#include "sessions/hook_channel.hpp"
#include "sessions/hook_endpoint.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ConsoleMirror;
class PageUpdater;
class EditorShortcuts;
class EditsState;
class HistoryState;
class JobsState;
class PhoneGateway;
class PhoneHost;
class PushKeyCell;
struct PhoneDesk;
struct RemoteStates;
class Runtime;
class Shell;
struct TurnsFolder;
struct UsageState;
class UsageRescanWorker;
struct PtySessions;

// Built once by app_setup and never replaced; what changes later lives behind the locks of the
// shared handles it holds. Areas never see it: the command table hands them their own handles.
//
// Lock order, the one for the whole application: a thread holding a handle's lock takes another only
// further down this list, never one above it.
//   1. PtySessions (console list)        - taken alone; resize lets it go before telling the mirror
//   2. ConsoleMirror (phone mirror)      - then the phone broadcast lock, on the console output path
//   3. PhoneGateway (running, then store, then last error; its shared members each taken alone)
//   4. UsageState, TurnsFolder, HistoryState, EditsState, JobsState - each taken alone
// No lock is held across a wait, a child process or I/O to a peer.
struct AppState {
    std::filesystem::path data_dir;
    std::optional<std::filesystem::path> session_hooks_file;
    std::optional<std::string> startup_error;
    std::optional<Endpoint> hook;          // none when the hook server did not start
    HookSender hook_events;                // the hook-event worker's channel
    std::filesystem::path hook_executable; // what the application's hook commands run
    // When the page looks for an update first; none: its own delay.
    std::optional<std::chrono::milliseconds> update_first_check;

    std::shared_ptr<Shell> shell;
    std::shared_ptr<Runtime> runtime;
    std::shared_ptr<PhoneGateway> phone;   // built before the asks server; serves while enabled
    std::shared_ptr<PhoneHost> phone_host; // what every start of the gateway hands it
    PhoneRequestHandler phone_requests = phone_request_refused; // the relayed phone commands
    std::shared_ptr<const PhoneDesk> phone_desk; // what phone requests reach, once every handle exists
    std::shared_ptr<PushKeyCell> push_key;       // the Web Push key, loaded on first use
    std::optional<std::string> asks_url; // Claude Code's PermissionRequest hook target, when it listens
    std::shared_ptr<TurnsFolder> turns;
    std::shared_ptr<HistoryState> history;
    std::shared_ptr<EditsState> edits;
    std::shared_ptr<JobsState> jobs;
    std::shared_ptr<UsageState> usage;
    std::shared_ptr<UsageRescanWorker> usage_worker; // the one thread that rescans usage
    std::shared_ptr<PtySessions> pty_sessions;
    std::shared_ptr<ConsoleMirror> mirror;
    std::shared_ptr<RemoteStates> remote_states;
    std::shared_ptr<PageUpdater> updater; // the pages' self-update
    // Ends the application and starts it again in this process; none where that is not offered.
    std::function<void()> restart;
    std::shared_ptr<EditorShortcuts> editor_shortcuts;
};
