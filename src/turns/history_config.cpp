#include "turns/history_config.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"

HistoryConfig history_config_load(const std::filesystem::path& folder) {
    auto text = read_file(folder / "config.json", 64 << 10);
    if (!text)
        return {};
    auto parsed = json_parse_strict(*text);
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

void history_config_write(const std::filesystem::path& folder, const HistoryConfig& config) {
    (void)write_file_atomic(folder / "config.json", json_dump(history_config_to_value(config)));
}

Json history_config_to_value(const HistoryConfig& config) {
    Json value = Json::object();
    value["enabled"] = config.enabled;
    value["keep_days"] = config.keep_days;
    return value;
}
