#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class ConsoleMirror;
class HistoryState;
class Runtime;
class Shell;
struct PtySessions;

// Built once by app_setup and never replaced; what changes later lives behind the locks of the
// shared handles it holds. Areas never see it: the command table hands them their own handles.
struct AppState {
    std::filesystem::path data_dir;
    std::optional<std::filesystem::path> session_hooks_file;
    std::optional<std::string> startup_error;

    std::shared_ptr<Shell> shell;
    std::shared_ptr<Runtime> runtime;
    std::shared_ptr<HistoryState> history;
    std::shared_ptr<PtySessions> pty_sessions;
    std::shared_ptr<ConsoleMirror> mirror;
};
