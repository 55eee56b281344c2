/*
 * Keeps the settings, the line-ending cache and the table of store locks under a mutex each, held
 * only for work in memory; config.json is written outside them.
 */
#include "turns/history_state.hpp"

#include "core/paths.hpp"

#include <algorithm>

namespace {

std::filesystem::path absolute_or_same(const std::filesystem::path& folder) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute;
}

} // namespace

// folder_ is declared before config_, so the settings load through the path already made absolute.
HistoryState::HistoryState(const std::filesystem::path& folder)
    : folder_(absolute_or_same(folder)), config_(history_config_load(folder_)) {}

std::mutex& HistoryState::store_lock(const std::filesystem::path& store) {
    std::lock_guard guard(store_locks_lock_);
    // A new store gets a null entry, filled below. Entries are never erased, so the returned
    // reference stays valid after the guard ends.
    auto& lock = store_locks_[store];
    if (!lock)
        lock = std::make_unique<std::mutex>();
    return *lock;
}

HistoryConfig HistoryState::config() const {
    std::lock_guard guard(config_lock_);
    return config_;
}

void HistoryState::config_save(uint32_t keep_days, bool enabled) {
    // 0 becomes 1 and 1000 becomes 365.
    HistoryConfig next{enabled, std::clamp<uint32_t>(keep_days, 1, 365)};
    history_config_write(folder_, next);
    std::lock_guard guard(config_lock_);
    config_ = next;
}

std::optional<EolSettings> HistoryState::eol_find(std::string_view folder) const {
    std::string key = normalize_separators(folder);
    std::lock_guard guard(eol_lock_);
    auto found = eol_cache_.find(key);
    if (found == eol_cache_.end())
        return std::nullopt;
    return found->second;
}

void HistoryState::eol_keep(std::string_view folder, EolSettings settings) {
    // The key is normalised as in eol_find, so both reach the same entry.
    std::string key = normalize_separators(folder);
    std::lock_guard guard(eol_lock_);
    eol_cache_[key] = std::move(settings);
}
