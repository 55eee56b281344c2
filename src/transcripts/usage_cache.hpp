#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class JsonWriter;
class UsageFigures;
struct UsageReportMemo;

// The usage accounting's state: per transcript how far it was read and what its assistant
// messages used and cost per local day. Kept across restarts in "usage-cache.json".

// Token counts come from files anybody can write: sums stop at the largest count, never wrap.
inline uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

struct Tokens {
    uint64_t input = 0;
    uint64_t output = 0;
    uint64_t cache_read = 0;
    uint64_t cache_write = 0;

    Tokens& operator+=(const Tokens& other);
    uint64_t sum() const {
        return saturating_add(saturating_add(input, output), saturating_add(cache_read, cache_write));
    }
    bool operator==(const Tokens&) const = default;
};

struct DayAgg {
    Tokens tokens;
    double est_tallied = 0; // estimate of messages a cost-state total covers: the weight to spread it
    double est_tail = 0;    // estimate of messages after the newest cost-state record
    double est_before = 0;  // estimate of messages the first cost-state record did not cover
    bool operator==(const DayAgg&) const = default;
};

struct FileState {
    uint64_t size = 0;
    uint64_t mtime_ms = 0;
    uint64_t offset = 0; // bytes consumed: 0 or just after a line feed
    std::string session;
    std::string cwd;
    std::map<std::string, DayAgg> days; // "%Y-%m-%d" local days, in calendar order
    double tally_base = 0;
    double tally_last = 0;
    bool has_tally = false;
    std::string last_id;
    std::string last_day;
    Tokens last_tokens;
    double last_est = 0;
    uint64_t messages = 0;
    uint64_t first_ms = 0;
    uint64_t last_ms = 0;
    uint64_t tally_ms = 0;
    uint64_t untallied_until_ms = 0;
    uint64_t ctx_tokens = 0;
    std::string model;
    std::set<std::string> unknown_models;
    // The time zone `days` were counted in (local_zone_id); "" in a cache of an earlier version.
    std::string zone;
    bool operator==(const FileState&) const = default;
};

struct Cache {
    uint32_t version = 2;
    std::unordered_map<std::string, FileState> files;  // main transcripts by path text
    std::unordered_map<std::string, FileState> agents; // subagent transcripts by path text
    bool operator==(const Cache&) const = default;
};

// Shared by AppState, the hook server and every rescan thread. Hold `lock` while touching `cache`
// and keep no reference into it after releasing the lock.
struct UsageState {
    std::filesystem::path path; // usage-cache.json
    std::mutex lock;
    Cache cache;
    std::shared_ptr<UsageFigures> figures;        // what the report keeps between its runs, under `lock`
    std::shared_ptr<UsageReportMemo> last_report; // the reports last served, under `lock`
};

// Which states a scan changed, by their keys in `files` and `agents`.
struct UsageChanges {
    std::vector<std::string> files;
    std::vector<std::string> agents;
    bool empty() const { return files.empty() && agents.empty(); }
};

// Reads the cache file and the journal of changes saved after it; an unreadable or invalid file,
// or another version, gives an empty cache and is kept aside (keep_unreadable_aside). Never fails.
Cache usage_cache_read(const std::filesystem::path& path);

// A state holding `<data_dir>/usage-cache.json` as usage_cache_read gives it.
std::shared_ptr<UsageState> usage_cache_load(const std::filesystem::path& data_dir);

// Replaces the file whole (and starts its journal again); a failure leaves the previous file and
// is not reported.
void usage_cache_save(const std::filesystem::path& path, const Cache& cache);

// Saves what a scan changed: the changed states appended to the journal beside the file, or the
// whole file again once the journal has grown past half its size. Crash-safe either way: a save
// cut short loses at most its own lines, and those transcripts are read again from their offsets.
void usage_cache_save_changes(const std::filesystem::path& path, const Cache& cache,
                              const UsageChanges& changes);

// A `Tokens` object, its four keys in order: as the file holds it, and as the usage report writes it.
void usage_tokens_write(JsonWriter& writer, const Tokens& tokens);

// The file's text (compact JSON) and its strict reader; none for an invalid text.
std::string usage_cache_text(const Cache& cache);
std::optional<Cache> usage_cache_parse(std::string_view text);
