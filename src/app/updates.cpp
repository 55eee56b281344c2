/*
 * Puts the self-update service behind calls that answer the page in JSON, and relays download
 * progress to it as events. Settings come from the configuration unless an environment variable
 * replaces them. A call passes the service's error on through TRY; on success it answers null,
 * except that a check which finds a release answers its details. A download counts its bytes in a
 * relay local to that call, so two calls never mix their sums.
 */
#include "app/updates.hpp"

#include "config/app_config.hpp"
#include "core/applog.hpp"
#include "core/events.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

// A page redraws on every event: chunks are summed into at most ten events a second.
constexpr auto progress_every = std::chrono::milliseconds(100);

// A variable that is set but empty counts as unset, so it cannot blank the built-in value.
std::string setting(const char* variable, std::string_view built_in) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(built_in);
}

class ProgressRelay {
public:
    explicit ProgressRelay(Emitter& events) : events_(events) {}

    void operator()(const DownloadEvent& event) {
        switch (event.kind) {
        case DownloadEvent::Kind::Started:
            events_.emit(
                "updater-progress",
                {{"event", "Started"},
                 {"contentLength", event.content_length ? Json(*event.content_length) : Json(nullptr)}});
            // The interval runs from here, so the first chunks are held back until 100 ms have
            // passed.
            last_ = std::chrono::steady_clock::now();
            break;
        case DownloadEvent::Kind::Progress:
            pending_ += event.chunk_length;
            // Chunks of 4000 bytes arriving 30, 60 and 110 ms after the start go out as one event
            // of 12000 at 110 ms.
            if (std::chrono::steady_clock::now() - last_ >= progress_every)
                flush();
            break;
        case DownloadEvent::Kind::Finished:
            // Sends the bytes still held back before the end is announced; without it the page's
            // sum would stop short of what was reported.
            flush();
            events_.emit("updater-progress", {{"event", "Finished"}});
            break;
        }
    }

private:
    void flush() {
        if (pending_ > 0)
            events_.emit("updater-progress", {{"event", "Progress"}, {"chunkLength", pending_}});
        pending_ = 0;
        last_ = std::chrono::steady_clock::now();
    }

    Emitter& events_;
    uint64_t pending_ = 0;
    std::chrono::steady_clock::time_point last_;
};

} // namespace

UpdateSettings update_settings(const AppConfig& config, const std::filesystem::path& program_folder) {
    return {setting("TALLOWBROOK_UPDATE_ENDPOINT", config.update_endpoint),
            setting("TALLOWBROOK_UPDATE_PUBLIC_KEY", config.update_public_key), std::string(config.version),
            program_folder};
}

PageUpdater::PageUpdater(UpdateSettings settings, std::shared_ptr<Emitter> events)
    : service_(std::make_shared<SelfUpdate>(std::move(settings))), events_(std::move(events)) {}

Result<Json> PageUpdater::check() {
    auto offer = TRY(service_->check());
    if (!offer)
        return Json(nullptr);
    return Json{{"version", offer->version},
                {"currentVersion", offer->current_version},
                {"date", offer->date},
                {"body", offer->notes}};
}

Result<Json> PageUpdater::download() {
    ProgressRelay relay(*events_);
    // std::ref keeps the sums in this one relay even if the callback is copied. The relay lives
    // only as long as this call.
    std::string version = TRY(service_->download(std::ref(relay)));
    log_info("update " + version + " is downloaded");
    return Json(nullptr);
}

Result<Json> PageUpdater::install() {
    std::string version = TRY(service_->install());
    log_info("update " + version + " is in place");
    return Json(nullptr);
}

Result<Json> PageUpdater::download_and_install() {
    ProgressRelay relay(*events_);
    std::string version = TRY(service_->install(std::ref(relay)));
    log_info("update " + version + " is in place");
    return Json(nullptr);
}
