#include "turns/history_config.hpp"

#include "core/files.hpp"
#include "core/json.hpp"

#include <algorithm>

HistoryConfig history_config_load(const std::filesystem::path& folder) {
    auto text = read_file(folder / "config.json");
    if (!text)
        return {};
    auto parsed = json_parse(*text);
    if (!parsed || !parsed->is_object())
        return {};
    const Json& object = *parsed;
    auto enabled = object.find("enabled");
    auto days = object.find("keep_days");
    if (enabled == object.end() || !enabled->is_boolean() || days == object.end() ||
        !days->is_number_unsigned() || days->get<uint64_t>() > UINT32_MAX)
        return {};
    return {enabled->get<bool>(), days->get<uint32_t>()};
}

HistoryState::HistoryState(std::filesystem::path folder)
    : folder_(std::move(folder)), config_(history_config_load(folder_)) {}

HistoryConfig HistoryState::config() const {
    std::lock_guard guard(lock_);
    return config_;
}

void HistoryState::config_save(uint32_t keep_days, bool enabled) {
    HistoryConfig next{enabled, std::clamp<uint32_t>(keep_days, 1, 365)};
    Json file = Json::object();
    file["enabled"] = next.enabled;
    file["keep_days"] = next.keep_days;
    (void)write_file_atomic(folder_ / "config.json", json_dump(file));
    std::lock_guard guard(lock_);
    config_ = next;
}
