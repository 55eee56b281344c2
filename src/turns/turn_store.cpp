/*
 * Keeps a session's turns as one JSON list in a file of its own. A change runs
 * load_turns_for_update, edit, save_turns under the session's lock, and the TurnsUpdate carries
 * between them whether the file on disk must be left alone. load_turns takes no lock and gives an
 * empty list when the file cannot be read or parsed. The list runs from oldest to newest, and
 * append_turn keeps the start times rising because they double as ids. Parsing is strict: one
 * wrong field fails the whole list.
 */
#include "turns/turn_store.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/outside_file.hpp"
#include "core/paths.hpp"
#include "core/store_file.hpp"
#include "core/time.hpp"
#include "git/changed_files.hpp"

#include <set>
#include <system_error>

namespace {

constexpr size_t repos_look_back = 40;
constexpr size_t kept_turns = 100;

// The order is part of the format: turn_from uses these positions as indexes, and a turn stored as
// an array is matched by position. `lazy` stands last so that an array can leave it off.
const char* const turn_fields[] = {"id",       "session", "repo",  "kind",  "label", "started_ms",
                                   "ended_ms", "before",  "after", "files", "lazy"};
constexpr size_t turn_required_in_array = 10; // every field but `lazy`

Result<std::string> text_field(const Json& value, std::string_view name) {
    if (!value.is_string())
        return fail("`" + std::string(name) + "` is not a text");
    return value.get<std::string>();
}

Result<uint64_t> unsigned_field(const Json& value, std::string_view name) {
    if (!value.is_number_unsigned())
        return fail("`" + std::string(name) + "` is not an unsigned number");
    return value.get<uint64_t>();
}

// An object with status "M" and path "a" and an array of "M" and "a" give the same result. Further
// keys of an object are ignored, while an array must have exactly two items.
Result<TurnFile> turn_file_from(const Json& value) {
    const Json* status = nullptr;
    const Json* path = nullptr;
    if (value.is_array()) {
        if (value.size() != 2)
            return fail("a changed file has " + std::to_string(value.size()) + " fields");
        status = &value[0];
        path = &value[1];
    } else if (value.is_object()) {
        auto s = value.find("status");
        auto p = value.find("path");
        if (s == value.end() || p == value.end())
            return fail("a changed file lacks `status` or `path`");
        status = &*s;
        path = &*p;
    } else {
        return fail("a changed file is neither an object nor an array");
    }
    return TurnFile{TRY(text_field(*status, "status")), TRY(text_field(*path, "path"))};
}

// The fields in file order; absent ones as null pointers.
Result<std::vector<const Json*>> turn_fields_of(const Json& value) {
    // The pointers lead into value and are valid only while it lives. An array of 10 or 11 items
    // is accepted, 9 or 12 is an error; with 10 the last pointer stays null.
    std::vector<const Json*> fields(std::size(turn_fields), nullptr);
    if (value.is_array()) {
        if (value.size() < turn_required_in_array || value.size() > fields.size())
            return fail("a turn has " + std::to_string(value.size()) + " fields");
        for (size_t i = 0; i < value.size(); ++i)
            fields[i] = &value[i];
        return fields;
    }
    if (!value.is_object())
        return fail("a turn is neither an object nor an array");
    for (size_t i = 0; i < fields.size(); ++i)
        if (auto found = value.find(turn_fields[i]); found != value.end())
            fields[i] = &*found;
    return fields;
}

Result<Turn> turn_from(const Json& value) {
    auto fields = TRY(turn_fields_of(value));
    auto required = [&](size_t i) -> Result<const Json*> {
        if (!fields[i])
            return fail("a turn lacks `" + std::string(turn_fields[i]) + "`");
        return fields[i];
    };
    // An explicit null counts as absent here, since turn_to_value writes null for the end time and
    // the later tree of an open turn.
    auto present = [&](size_t i) { return fields[i] && !fields[i]->is_null(); };
    Turn turn;
    turn.id = TRY(text_field(*TRY(required(0)), "id"));
    turn.session = TRY(text_field(*TRY(required(1)), "session"));
    turn.repo = TRY(text_field(*TRY(required(2)), "repo"));
    turn.kind = TRY(text_field(*TRY(required(3)), "kind"));
    turn.label = TRY(text_field(*TRY(required(4)), "label"));
    turn.started_ms = TRY(unsigned_field(*TRY(required(5)), "started_ms"));
    if (present(6))
        turn.ended_ms = TRY(unsigned_field(*fields[6], "ended_ms"));
    turn.before = TRY(text_field(*TRY(required(7)), "before"));
    if (present(8))
        turn.after = TRY(text_field(*fields[8], "after"));
    const Json* files = TRY(required(9));
    if (!files->is_array())
        return fail("`files` is not a list");
    for (const Json& file : *files)
        turn.files.push_back(TRY(turn_file_from(file)));
    // Tests for presence alone, so unlike the optional fields above an explicit null is an error.
    // When the field is absent, Turn's own default stands.
    if (fields[10]) {
        if (!fields[10]->is_boolean())
            return fail("`lazy` is not a boolean");
        turn.lazy = fields[10]->get<bool>();
    }
    return turn;
}

} // namespace

Result<std::vector<Turn>> turns_parse(std::string_view text) {
    Json parsed = TRY(json_parse_strict(text));
    if (!parsed.is_array())
        return fail("a turn file holds no list");
    std::vector<Turn> turns;
    turns.reserve(parsed.size());
    for (const Json& value : parsed)
        turns.push_back(TRY(turn_from(value)));
    return turns;
}

// Keeps letters, digits, "-" and "_" and drops the rest, so no separator or dot of the key reaches
// the path: "a/b.1" becomes "ab1.json".
std::string session_file_name(std::string_view key) {
    std::string name;
    for (char c : key)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_')
            name.push_back(c);
    return name + ".json";
}

// Looked up by file name and not by key, so keys that lead to the same file share one mutex. The
// guard covers just the lookup; the mutex lives behind a unique_ptr, so the returned reference
// stays valid when the container grows.
std::mutex& TurnsFolder::file_lock(std::string_view key) {
    std::lock_guard guard(file_locks_lock_);
    auto& lock = file_locks_[session_file_name(key)];
    if (!lock)
        lock = std::make_unique<std::mutex>();
    return *lock;
}

std::vector<Turn> load_turns(const TurnsFolder& turns, std::string_view key) {
    auto text = read_file(turns.path() / session_file_name(key), turn_file_limit);
    if (!text)
        return {};
    return turns_parse(*text).value_or(std::vector<Turn>{});
}

Json turn_to_value(const Turn& turn) {
    Json files = Json::array();
    for (const TurnFile& file : turn.files)
        files.push_back(Json::object({{"status", file.status}, {"path", file.path}}));
    Json value = Json::object();
    value["id"] = turn.id;
    value["session"] = turn.session;
    value["repo"] = turn.repo;
    value["kind"] = turn.kind;
    value["label"] = turn.label;
    value["started_ms"] = turn.started_ms;
    value["ended_ms"] = turn.ended_ms ? Json(*turn.ended_ms) : Json(nullptr);
    value["before"] = turn.before;
    value["after"] = turn.after ? Json(*turn.after) : Json(nullptr);
    value["files"] = std::move(files);
    value["lazy"] = turn.lazy;
    return value;
}

std::string turns_serialize(const std::vector<Turn>& list) {
    Json array = Json::array();
    for (const Turn& turn : list)
        array.push_back(turn_to_value(turn));
    return json_dump(array);
}

// No file gives an empty list and a good one its turns. One that cannot be read or parsed goes to
// keep_unreadable_aside: if that succeeds, the list starts empty and may be saved; if not,
// in_the_way is set and save_turns writes nothing.
TurnsUpdate load_turns_for_update(const std::filesystem::path& locked_folder, std::string_view key) {
    std::filesystem::path path = locked_folder / session_file_name(key);
    auto text = read_store_text(path, turn_file_limit);
    Result<std::vector<Turn>> parsed = std::vector<Turn>{};
    if (!text)
        parsed = fail(text.error());
    else if (*text)
        parsed = turns_parse(**text);
    if (parsed)
        return {std::move(*parsed), false};
    return {{}, !keep_unreadable_aside(path, parsed.error())};
}

void save_turns(const std::filesystem::path& locked_folder, std::string_view key, TurnsUpdate& update) {
    if (update.in_the_way)
        return; // an unreadable file that could not be kept aside is not replaced
    // Of 103 turns the 3 oldest go. This trims the caller's list itself, so references into it do
    // not survive the call.
    if (update.list.size() > kept_turns)
        update.list.erase(update.list.begin(), update.list.end() - kept_turns);
    (void)write_file_atomic(locked_folder / session_file_name(key), turns_serialize(update.list), ".tmp");
}

// Sets the start time and the id, whatever the caller put there. As the id is the start time, it
// must differ from the earlier ones: with a last start of 1000 and a clock at 1000 or 990, the new
// turn gets 1001.
void append_turn(std::vector<Turn>& list, Turn turn) {
    uint64_t now = static_cast<uint64_t>(now_ms());
    if (!list.empty() && list.back().started_ms >= now)
        now = list.back().started_ms + 1;
    turn.started_ms = now;
    turn.id = std::to_string(now);
    list.push_back(std::move(turn));
}

Result<std::vector<TurnFile>> turn_files_between(const std::string& repo, const std::string& from,
                                                 const std::string& to) {
    auto paths = TRY(revision_changed_paths(repo, from, to));
    std::vector<TurnFile> files;
    files.reserve(paths.size());
    for (auto& [status, path] : paths)
        files.push_back({std::move(status), std::move(path)});
    return files;
}

void record_revert_turn(const std::filesystem::path& locked_folder, TurnsUpdate& update,
                        const std::string& session, const std::string& repo, std::string label,
                        const std::string& before, const std::string& after) {
    // Equal trees mean the writes changed nothing, so no turn is added, and update is not saved
    // either.
    if (after == before)
        return;
    Turn turn;
    turn.session = session;
    turn.repo = repo;
    turn.kind = "revert";
    turn.label = std::move(label);
    turn.before = before;
    turn.after = after;
    // A failed listing leaves the files empty and the turn is still recorded with its two trees.
    turn.files = turn_files_between(repo, before, after).value_or(std::vector<TurnFile>{});
    append_turn(update.list, std::move(turn));
    // The start time is known only after append_turn has set it, and the end must be in place
    // before the save.
    update.list.back().ended_ms = update.list.back().started_ms;
    save_turns(locked_folder, session, update);
}

std::vector<std::string> session_turn_repos(const TurnsFolder& turns, std::string_view key, size_t max) {
    std::vector<Turn> list = load_turns(turns, key);
    std::vector<std::string> repos;
    std::set<std::string> taken;
    size_t visited = 0;
    // Turns passed over count towards the 40 as well, so a repository last changed in the 41st
    // newest turn is not found.
    for (auto turn = list.rbegin(); turn != list.rend() && visited < repos_look_back; ++turn, ++visited) {
        if (repos.size() >= max)
            break;
        // Repositories with the same normalized key are listed once, in the spelling of the newest
        // turn that qualifies.
        if (turn->files.empty() || taken.contains(normalize_path_key(turn->repo)))
            continue;
        std::error_code error;
        if (!std::filesystem::is_directory(turn->repo, error))
            continue;
        taken.insert(normalize_path_key(turn->repo));
        repos.push_back(turn->repo);
    }
    return repos;
}
