#pragma once

// The page's self-update operations, `plugin:updater|check` and `plugin:updater|download_and_install`:
// each runs on a thread of its own and answers later; a download reports `updater-progress` events.
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/update.hpp"

#include <filesystem>
#include <functional>
#include <memory>

class Emitter;
struct AppConfig;

using UpdateReply = std::function<void(Result<Json>)>;

// The configuration's settings; TALLOWBROOK_UPDATE_ENDPOINT and TALLOWBROOK_UPDATE_PUBLIC_KEY, when set,
// stand in for its endpoint and key (tests, self-hosted releases).
UpdateSettings update_settings(const AppConfig& config, const std::filesystem::path& program_folder);

class PageUpdater {
public:
    PageUpdater(UpdateSettings settings, std::shared_ptr<Emitter> events);

    // Answers null or {version, currentVersion, date, body}.
    void check(UpdateReply reply);
    // Answers null once the new files are in place; the page restarts the program then.
    void download_and_install(UpdateReply reply);

private:
    std::shared_ptr<SelfUpdate> service_;
    std::shared_ptr<Emitter> events_;
};
