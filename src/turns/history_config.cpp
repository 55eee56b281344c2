/*
 * Reads and writes the history settings as JSON: loading hands the parser below to load_store_file
 * and takes the defaults when that yields no value, while saving dumps the same two keys the
 * parser demands.
 */
#include "turns/history_config.hpp"

#include "core/files.hpp"
#include "core/store_file.hpp"

namespace {

Result<HistoryConfig> history_config_parse(std::string_view text) {
    Json object = TRY(json_parse_strict(text));
    if (!object.is_object())
        return fail("it holds no object");
    auto enabled = object.find("enabled");
    auto days = object.find("keep_days");
    if (enabled == object.end() || !enabled->is_boolean())
        return fail("`enabled` is not true or false");
    // The type test comes first: -1 and 1.5 are not unsigned and stop there. The range test then
    // turns away 4294967296, which would wrap to 0 as uint32_t.
    if (days == object.end() || !days->is_number_unsigned() || days->get<uint64_t>() > UINT32_MAX)
        return fail("`keep_days` is not a number of days");
    return HistoryConfig{enabled->get<bool>(), days->get<uint32_t>()};
}

} // namespace

HistoryConfig history_config_load(const std::filesystem::path& folder) {
    return load_store_file(folder / "config.json", 64 << 10, history_config_parse).value_or(HistoryConfig{});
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
