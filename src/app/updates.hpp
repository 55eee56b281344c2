#pragma once

// The page's self-update operations (`plugin:updater|…`), blocking calls for the command pool; a
// download reports `updater-progress` events.
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/update.hpp"

#include <filesystem>
#include <memory>

class Emitter;
struct AppConfig;

// The configuration's settings; TALLOWBROOK_UPDATE_ENDPOINT and TALLOWBROOK_UPDATE_PUBLIC_KEY, when set,
// stand in for its endpoint and key (tests, self-hosted releases).
UpdateSettings update_settings(const AppConfig& config, const std::filesystem::path& program_folder);

class PageUpdater {
public:
    PageUpdater(UpdateSettings settings, std::shared_ptr<Emitter> events);

    // Answers null or {version, currentVersion, date, body}.
    Result<Json> check();
    // Answers null once the release the check found is downloaded and verified.
    Result<Json> download();
    // Answers null once the downloaded release is in place; the page restarts the program then.
    Result<Json> install();
    Result<Json> download_and_install();

private:
    std::shared_ptr<SelfUpdate> service_;
    std::shared_ptr<Emitter> events_;
};
