/*
 * Keeps the last edit of each file in memory and saves the records to a JSON file from time to
 * time. A hook payload enters through record_edit, EditsState::record stores it under the lock,
 * and update prunes and writes once enough time has passed; flush writes what is still unsaved.
 * edits_parse and edits_serialize convert between the map and the file's text.
 */
#include "turns/edits.hpp"

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/store_file.hpp"
#include "core/time.hpp"
#include "sessions/hook_request.hpp"

#include <algorithm>
#include <vector>

namespace {

constexpr uint64_t kept_ms = 2'592'000'000; // 30 days
constexpr size_t kept_records = 4000;
constexpr size_t edits_file_limit = 16 << 20; // kept_records are far less
constexpr uint64_t save_every_ms = 9999;      // a save when more than this has passed

// Reads both record forms, though edits_serialize writes only the object. `ms` must be a whole
// number of 0 or more: -1 and 1.5 both fail.
Result<Edit> edit_from(const Json& value) {
    const Json* session = nullptr;
    const Json* ms = nullptr;
    if (value.is_array()) {
        if (value.size() != 2)
            return fail("an edit record has " + std::to_string(value.size()) + " fields");
        session = &value[0];
        ms = &value[1];
    } else if (value.is_object()) {
        auto s = value.find("session");
        auto m = value.find("ms");
        if (s == value.end() || m == value.end())
            return fail("an edit record lacks `session` or `ms`");
        session = &*s;
        ms = &*m;
    } else {
        return fail("an edit record is neither an object nor an array");
    }
    if (!session->is_string() || !ms->is_number_unsigned())
        return fail("an edit record has a mistyped field");
    return Edit{session->get<std::string>(), ms->get<uint64_t>()};
}

uint64_t now_unsigned() { return static_cast<uint64_t>(now_ms()); }

} // namespace

Result<EditMap> edits_parse(std::string_view text) {
    Json parsed = TRY(json_parse_strict(text));
    if (!parsed.is_object())
        return fail("edits.json holds no object");
    EditMap edits;
    // One bad record fails the whole parse, so no partly read map is returned.
    for (const auto& [file, value] : parsed.items())
        edits[file] = TRY(edit_from(value));
    return edits;
}

std::string edits_serialize(const EditMap& edits) {
    Json value = Json::object();
    for (const auto& [file, edit] : edits)
        value[file] = Json::object({{"session", edit.session}, {"ms", edit.ms}});
    return json_dump(value);
}

void edits_prune(EditMap& edits, uint64_t now) {
    // When `now` is below 30 days the cutoff is 0; a plain unsigned subtraction would wrap and
    // drop nearly all records.
    uint64_t cutoff = now > kept_ms ? now - kept_ms : 0;
    std::erase_if(edits, [&](const auto& entry) { return entry.second.ms < cutoff; });
    if (edits.size() <= kept_records)
        return;
    std::vector<uint64_t> times;
    times.reserve(edits.size());
    for (const auto& [file, edit] : edits)
        times.push_back(edit.ms);
    std::sort(times.begin(), times.end());
    // With 4001 records the limit is times[1], and only strictly older ones go. If the two oldest
    // share a time, both stay and the map keeps 4001.
    uint64_t oldest_kept = times[times.size() - kept_records];
    std::erase_if(edits, [&](const auto& entry) { return entry.second.ms < oldest_kept; });
}

EditsState::EditsState(std::filesystem::path path, uint64_t now)
    : path_(std::move(path)), last_save_ms_(now) {
    edits_ = load_store_file(path_, edits_file_limit, edits_parse).value_or(EditMap{});
}

EditMap EditsState::snapshot() const {
    std::lock_guard guard(lock_);
    return edits_;
}

std::optional<Edit> EditsState::find(const std::string& file) const {
    std::lock_guard guard(lock_);
    auto found = edits_.find(file);
    if (found == edits_.end())
        return std::nullopt;
    return found->second;
}

void EditsState::record(const std::string& file, const std::string& session, uint64_t ms) {
    std::lock_guard guard(lock_);
    edits_[file] = {session, ms};
    dirty_ = true;
    // An `ms` earlier than the last save counts as no time passed, where subtracting would wrap
    // and force a save. After a save at 20000, an edit at 29999 does not save and one at 30000
    // does.
    if ((ms > last_save_ms_ ? ms - last_save_ms_ : 0) > save_every_ms)
        update(ms);
}

void EditsState::flush(uint64_t now) {
    std::lock_guard guard(lock_);
    if (dirty_)
        update(now);
}

// A failed write keeps `dirty_`, so the next edit or "Stop" tries again.
void EditsState::update(uint64_t now) {
    // Both callers already hold `lock_`; locking it again here would deadlock.
    edits_prune(edits_, now);
    // Set before the write, so after a failure record waits a full interval before it tries again,
    // while flush tries at once.
    last_save_ms_ = now;
    if (write_file_atomic(path_, edits_serialize(edits_), ".tmp"))
        dirty_ = false;
}

void record_edit(EditsState& edits, const Json& payload, const std::string& key) {
    auto file = hook_touched_file(payload);
    if (!file)
        return;
    uint64_t now = now_unsigned();
    edits.record(path_forward_slashes(file->string()), key, now);
}

void flush_edits(EditsState& edits) { edits.flush(now_unsigned()); }
