#pragma once

#include "app/limits.hpp"
#include "core/result.hpp"
#include "platform/folders.hpp"

#include <filesystem>
#include <memory>
#include <optional>

struct AppState;
class Runtime;
class Shell;

struct SetupInput {
    std::shared_ptr<Shell> shell;
    std::shared_ptr<Runtime> runtime;
    bool minimized = false;
    // The program hook commands run with --hook; none: this executable.
    std::optional<std::filesystem::path> hook_executable;
    // The data folder as the desktop opened it before the window; none: set-up opens it.
    std::optional<DataFolder> data_folder;
    ServiceLimits limits;
};

// The one-time start-up step: data folder, log, stores, background services, AppState. Optional
// parts that fail are collected in `startup_error`; only a failure that leaves no working
// application is returned as an error.
Result<std::shared_ptr<AppState>> app_setup(const SetupInput& input);
