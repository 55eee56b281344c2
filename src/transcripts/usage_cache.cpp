/*
 * Turns the usage accounting's state into JSON and back, and keeps it on disk as a full cache file
 * plus a journal of the states changed since. Tables of field descriptors drive both directions,
 * so a record's writer and its strict reader cannot drift apart. Loading parses the full file and
 * then replays the journal, provided the journal's first line names that very file. Saving a scan
 * appends to the journal and falls back to a full save when the journal is foreign, too long or
 * not writable. Nothing here takes UsageState's lock.
 */
#include "transcripts/usage_cache.hpp"

#include "core/files.hpp"
#include "core/json_writer.hpp"
#include "core/outside_file.hpp"
#include "core/store_file.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8.hpp"

#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace dom = simdjson::dom;
using simdjson::SUCCESS;

Tokens& Tokens::operator+=(const Tokens& other) {
    input = saturating_add(input, other.input);
    output = saturating_add(output, other.output);
    cache_read = saturating_add(cache_read, other.cache_read);
    cache_write = saturating_add(cache_write, other.cache_write);
    return *this;
}

namespace {

constexpr std::string_view journal_suffix = ".journal";
// The cache holds a short record per transcript, and its journal is compacted long before this.
constexpr size_t usage_file_limit = 256 << 20;

// ---- keys ----

// Path keys are the names' raw bytes. One that is not UTF-8 is written as NUL, then its bytes with
// every non-ASCII byte and "%" as "%XX": no real path starts with NUL, so the form reads back exactly.
bool is_plain_key(std::string_view key) { return (key.empty() || key[0] != '\0') && utf8_lossy(key) == key; }

// A name with the bytes `a`, 0xFF, `%` becomes NUL followed by `a%FF%25`. A plain key is kept as
// it is, percent signs included, because without the leading NUL the reader undoes nothing.
std::string key_text(std::string_view key) {
    if (is_plain_key(key))
        return std::string(key);
    std::string out(1, '\0');
    for (char c : key) {
        // Where char is signed, 0xFF would be negative without the cast, pass the `< 0x80` test
        // and go out unescaped.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && byte != '%') {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

std::optional<std::string> key_from_text(std::string_view text) {
    if (text.empty() || text[0] != '\0')
        return std::string(text);
    std::string out;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size())
            return std::nullopt;
        auto parsed = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars stops at the first character that is no hex digit, so `%4G` ends one short
        // and is refused instead of being read as 4.
        if (parsed.ptr != text.data() + i + 3)
            return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// ---- the records' fields ----

// A record's fields in the order they are written; reading takes them in any order, each at most
// once, every one that is not optional required, and passes over keys no field has.
template <typename Record>
struct Field {
    std::string_view key;
    void (*write)(JsonWriter& writer, const Record& record);
    bool (*read)(dom::element value, Record& record);
    bool optional = false;
};

template <typename Record, size_t count>
void write_record(JsonWriter& writer, const Field<Record> (&fields)[count], const Record& record) {
    writer.out += '{';
    for (size_t i = 0; i < count; ++i) {
        writer.key(fields[i].key, i == 0);
        fields[i].write(writer, record);
    }
    writer.out += '}';
}

// Fields are tracked as bits by their place in the table. The four of `Tokens` make `required`
// 0b1111; an object holding just `input` and `output` ends with `seen` 0b0011 and is refused,
// while a missing optional field leaves the record's default in place. After a refusal the record
// may be half filled and must be thrown away.
template <typename Record, size_t count>
bool read_record(dom::element value, const Field<Record> (&fields)[count], Record& record) {
    // One bit per field in a uint64_t: a shift by 64 or more would be undefined.
    static_assert(count < 64);
    dom::object object;
    if (value.get_object().get(object) != SUCCESS)
        return false;
    uint64_t seen = 0;
    uint64_t required = 0;
    for (size_t i = 0; i < count; ++i)
        if (!fields[i].optional)
            required |= uint64_t(1) << i;
    for (auto [key, member] : object) {
        for (size_t i = 0; i < count; ++i) {
            if (fields[i].key != key)
                continue;
            uint64_t bit = uint64_t(1) << i;
            if ((seen & bit) || !fields[i].read(member, record))
                return false;
            seen |= bit;
            break;
        }
    }
    return (seen & required) == required;
}

void write_value(JsonWriter& writer, uint64_t value) { writer.number(value); }
void write_value(JsonWriter& writer, uint32_t value) { writer.number(value); }
void write_value(JsonWriter& writer, double value) { writer.real(value); }
void write_value(JsonWriter& writer, bool value) { writer.boolean(value); }
void write_value(JsonWriter& writer, const std::string& value) { writer.text(value); }
using FileMap = std::unordered_map<std::string, FileState>;

// Declared ahead of their bodies, which need the field tables further down: the days writer and
// the lambdas in `field` call these overloads and must see them first.
void write_value(JsonWriter& writer, const Tokens& value);
void write_value(JsonWriter& writer, const DayAgg& value);
void write_value(JsonWriter& writer, const FileMap& map);

void write_value(JsonWriter& writer, const std::map<std::string, DayAgg>& days) {
    writer.out += '{';
    bool first = true;
    for (const auto& [name, day] : days) {
        writer.key(name, first);
        write_value(writer, day);
        first = false;
    }
    writer.out += '}';
}

void write_value(JsonWriter& writer, const std::set<std::string>& models) {
    writer.out += '[';
    bool first = true;
    for (const auto& model : models) {
        if (!first)
            writer.out += ',';
        writer.text(model);
        first = false;
    }
    writer.out += ']';
}

bool read_value(dom::element value, uint64_t& out) { return value.get_uint64().get(out) == SUCCESS; }

bool read_value(dom::element value, uint32_t& out) {
    uint64_t wide;
    // Without the range check 4294967296 would be cut down to 0.
    if (!read_value(value, wide) || wide > UINT32_MAX)
        return false;
    out = static_cast<uint32_t>(wide);
    return true;
}
// get_double takes whole numbers too, so a cost written as `0` still reads.
bool read_value(dom::element value, double& out) { return value.get_double().get(out) == SUCCESS; }
bool read_value(dom::element value, bool& out) { return value.get_bool().get(out) == SUCCESS; }

bool read_value(dom::element value, std::string& out) {
    std::string_view text;
    if (value.get_string().get(text) != SUCCESS)
        return false;
    // The view points into the parser's buffer, which does not outlive the parser; the record
    // needs its own copy.
    out.assign(text);
    return true;
}

bool read_value(dom::element value, Tokens& out);
bool read_value(dom::element value, DayAgg& out);
bool read_value(dom::element value, FileMap& out);

bool read_value(dom::element value, std::map<std::string, DayAgg>& out) {
    dom::object object;
    if (value.get_object().get(object) != SUCCESS)
        return false;
    for (auto [key, member] : object) {
        DayAgg day;
        if (!read_value(member, day))
            return false;
        out[std::string(key)] = day; // a repeated day keeps the later one
    }
    return true;
}

bool read_value(dom::element value, std::set<std::string>& out) {
    dom::array array;
    if (value.get_array().get(array) != SUCCESS)
        return false;
    for (dom::element item : array) {
        std::string model;
        if (!read_value(item, model))
            return false;
        out.insert(std::move(model));
    }
    return true;
}

template <typename Member>
struct MemberOf;
template <typename Record, typename Value>
struct MemberOf<Value Record::*> {
    using RecordType = Record;
};

// The field of one member, written and read by the member's type.
template <auto member>
constexpr Field<typename MemberOf<decltype(member)>::RecordType> field(std::string_view key,
                                                                       bool optional = false) {
    using Record = typename MemberOf<decltype(member)>::RecordType;
    // The member is a template argument, not a capture, so both lambdas turn into plain function
    // pointers and the tables can be constexpr. Its type picks the write_value and read_value
    // overload.
    return {key, [](JsonWriter& writer, const Record& record) { write_value(writer, record.*member); },
            [](dom::element value, Record& record) { return read_value(value, record.*member); }, optional};
}

constexpr Field<Tokens> token_fields[] = {
    field<&Tokens::input>("input"),
    field<&Tokens::output>("output"),
    field<&Tokens::cache_read>("cache_read"),
    field<&Tokens::cache_write>("cache_write"),
};

constexpr Field<DayAgg> day_fields[] = {
    field<&DayAgg::tokens>("tokens"),
    field<&DayAgg::est_tallied>("est_tallied"),
    field<&DayAgg::est_tail>("est_tail"),
    field<&DayAgg::est_before>("est_before"),
};

// These keys are the file format. A renamed key, or a new one that is not optional, makes the
// states written before it unreadable, and one refused state refuses the whole map it stands in.
constexpr Field<FileState> file_state_fields[] = {
    field<&FileState::size>("size"),
    field<&FileState::mtime_ms>("mtime_ms"),
    field<&FileState::offset>("offset"),
    field<&FileState::session>("session"),
    field<&FileState::cwd>("cwd"),
    field<&FileState::days>("days"),
    field<&FileState::tally_base>("tally_base"),
    field<&FileState::tally_last>("tally_last"),
    field<&FileState::has_tally>("has_tally"),
    field<&FileState::last_id>("last_id"),
    field<&FileState::last_day>("last_day"),
    field<&FileState::last_tokens>("last_tokens"),
    field<&FileState::last_est>("last_est"),
    field<&FileState::messages>("messages"),
    field<&FileState::first_ms>("first_ms"),
    field<&FileState::last_ms>("last_ms"),
    field<&FileState::tally_ms>("tally_ms"),
    field<&FileState::untallied_until_ms>("untallied_until_ms"),
    field<&FileState::ctx_tokens>("ctx_tokens"),
    field<&FileState::model>("model"),
    field<&FileState::unknown_models>("unknown_models"),
    field<&FileState::zone>("zone", true),
};

void write_value(JsonWriter& writer, const Tokens& value) { write_record(writer, token_fields, value); }
void write_value(JsonWriter& writer, const DayAgg& value) { write_record(writer, day_fields, value); }
bool read_value(dom::element value, Tokens& out) { return read_record(value, token_fields, out); }
bool read_value(dom::element value, DayAgg& out) { return read_record(value, day_fields, out); }

void write_value(JsonWriter& writer, const FileMap& map) {
    writer.out += '{';
    bool first = true;
    for (const auto& [path, state] : map) {
        writer.key(key_text(path), first);
        write_record(writer, file_state_fields, state);
        first = false;
    }
    writer.out += '}';
}

bool read_value(dom::element value, FileMap& out) {
    dom::object object;
    if (value.get_object().get(object) != SUCCESS)
        return false;
    for (auto [key, field] : object) {
        FileState state;
        auto path = key_from_text(key);
        if (!path || !read_record(field, file_state_fields, state))
            return false;
        out[std::move(*path)] = std::move(state); // a repeated path keeps the later state
    }
    return true;
}

// A file without `agents` still loads, with no subagent states; `version` is just read here and
// judged in usage_cache_read.
constexpr Field<Cache> cache_fields[] = {
    field<&Cache::version>("version"),
    field<&Cache::files>("files"),
    field<&Cache::agents>("agents", true),
};

std::string cache_text(const Cache& cache) {
    JsonWriter writer;
    // Room for about 1 KiB per state, to spare the string repeated growth: ten states reserve 4096
    // + 10 * 1024 = 14336 bytes.
    writer.out.reserve(4096 + (cache.files.size() + cache.agents.size()) * 1024);
    write_record(writer, cache_fields, cache);
    return std::move(writer.out);
}

std::optional<Cache> cache_parse(std::string_view text) {
    dom::parser parser;
    // simdjson may read past the end of its input, so the text is copied into a buffer with the
    // padding it needs.
    simdjson::padded_string padded(text);
    dom::element root;
    if (parser.parse(padded).get(root) != SUCCESS) // also refuses anything after the object
        return std::nullopt;
    Cache cache;
    if (!read_record(root, cache_fields, cache))
        return std::nullopt;
    return cache;
}

// ---- the journal ----
//
// "usage-cache.journal" beside the cache: a first line {"journal":"<id>"} naming the cache file it
// belongs to (its inode, size and change time: every full save makes a new file), then one line per
// changed state, {"files":{path:state}} or {"agents":{...}}, in the order written. A journal of
// another file is left over from before the last full save: all it holds is in the file already.

fs::path journal_path(const fs::path& cache_path) {
    fs::path path = cache_path;
    path.replace_extension(journal_suffix);
    return path;
}

// Inode 12 with 3400 bytes, changed at 50 s and 7 ns, gives `{"journal":"12-3400-50.7"}`. The
// change time moves with a chmod or a new hard link as well, and the journal then no longer counts
// as this file's.
std::optional<std::string> journal_header(const fs::path& cache_path) {
    struct stat info {};
    if (::stat(cache_path.c_str(), &info) != 0)
        return std::nullopt;
    JsonWriter writer;
    writer.out += '{';
    writer.key("journal", true);
    writer.text(std::to_string(info.st_ino) + "-" + std::to_string(info.st_size) + "-" +
                std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec));
    writer.out += "}\n";
    return std::move(writer.out);
}

// Writes the whole state, not a difference, so replaying a line twice gives the same result. The
// line feed comes last and marks the line as complete: replay takes text without one as cut short.
void journal_line(JsonWriter& writer, std::string_view map, const std::string& key, const FileState& state) {
    writer.out += '{';
    writer.key(map, true);
    writer.out += '{';
    writer.key(key_text(key), true), write_record(writer, file_state_fields, state);
    writer.out += "}}\n";
}

// Refuses a line without touching `cache`: the states are read into `changed` first and moved over
// once the entire line has proved valid. A moved state replaces the earlier one whole, so the last
// line for a path wins.
bool apply_journal_line(dom::parser& parser, std::string_view line, Cache& cache) {
    simdjson::padded_string padded(line);
    dom::element root;
    dom::object object;
    if (parser.parse(padded).get(root) != SUCCESS || root.get_object().get(object) != SUCCESS)
        return false;
    if (object.size() != 1)
        return false;
    auto [name, field] = *object.begin();
    if (name != "files" && name != "agents")
        return false;
    Cache changed;
    if (!read_value(field, name == "files" ? changed.files : changed.agents))
        return false;
    for (auto& [key, state] : changed.files)
        cache.files[key] = std::move(state);
    for (auto& [key, state] : changed.agents)
        cache.agents[key] = std::move(state);
    return true;
}

// Applies the journal that belongs to the cache file; a torn last line (a save cut short) is
// dropped from the file, so later lines are not written behind it.
void replay_journal(const fs::path& cache_path, Cache& cache) {
    fs::path path = journal_path(cache_path);
    auto text = read_file(path, usage_file_limit);
    auto header = journal_header(cache_path);
    if (!text || !header)
        return;
    std::string_view rest = *text;
    size_t newline = rest.find('\n');
    // The comparison includes the line feed. A journal that names another file is left as it is;
    // the next save of changes notices it and writes everything anew.
    if (newline == std::string_view::npos || rest.substr(0, newline + 1) != *header)
        return;
    dom::parser parser;
    // `good` is the offset just after the last line applied. With a 40-byte header, a sound line
    // ending at 140 and 30 torn bytes behind it, the loop stops at 140 and the file is cut from
    // 170 to 140 bytes.
    size_t good = newline + 1;
    while (good < rest.size()) {
        // A complete line that does not apply ends the replay too, and the lines behind it are cut
        // off with it.
        size_t end = rest.find('\n', good);
        if (end == std::string_view::npos ||
            !apply_journal_line(parser, rest.substr(good, end - good), cache))
            break;
        good = end + 1;
    }
    if (good < rest.size())
        (void)::truncate(path.c_str(), static_cast<off_t>(good));
}

// One write at the end of the journal; never through a link, never waiting on a FIFO.
bool append_journal(const fs::path& path, std::string_view text) {
    // Without O_CREAT a missing journal fails here, and the caller answers with a full save that
    // starts one; created here it would lack its header.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return false;
    bool ok = true;
    while (ok && !text.empty()) {
        ssize_t written = ::write(fd.get(), text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, otherwise the loop could spin forever. Some of the
        // text may be in the file by then.
        ok = written > 0;
        if (ok)
            text.remove_prefix(static_cast<size_t>(written));
    }
    return ok;
}

// Whether the journal's first line names the cache file as it is now.
bool journal_belongs(const fs::path& cache_path) {
    auto header = journal_header(cache_path);
    if (!header)
        return false;
    auto journal = OutsideFile::open(journal_path(cache_path), OutsideFile::Links::Refuse);
    return journal && journal->read_range(0, header->size()) == *header;
}

uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code error;
    uint64_t size = fs::file_size(path, error);
    // On error file_size returns the largest value, which would make a missing journal look
    // oversized; 0 is given instead.
    return error ? 0 : size;
}

} // namespace

void usage_tokens_write(JsonWriter& writer, const Tokens& tokens) { write_value(writer, tokens); }

std::string usage_cache_text(const Cache& cache) { return cache_text(cache); }

std::optional<Cache> usage_cache_parse(std::string_view text) { return cache_parse(text); }

// What is kept for transcripts that are gone cannot be read again: a file refused is kept aside.
Cache usage_cache_read(const fs::path& path) {
    auto cache = load_store_file(path, usage_file_limit, [](std::string_view text) -> Result<Cache> {
        auto cache = cache_parse(text);
        if (!cache)
            return fail("it is not a usage cache");
        if (cache->version != 2)
            return fail("it holds version " + std::to_string(cache->version));
        return std::move(*cache);
    });
    if (!cache)
        return Cache{};
    // Runs after the file itself was accepted: on top of an empty cache the journal's few states
    // would pass for the whole history.
    replay_journal(path, *cache);
    return std::move(*cache);
}

std::shared_ptr<UsageState> usage_cache_load(const fs::path& data_dir) {
    auto state = std::make_shared<UsageState>();
    state->path = data_dir / "usage-cache.json";
    state->cache = usage_cache_read(state->path);
    return state;
}

void usage_cache_save(const fs::path& path, const Cache& cache) {
    // Written beside it as usage-cache.json.tmp, then renamed over it; then an empty journal for it.
    if (!write_file_atomic(path, cache_text(cache), ".tmp"))
        return;
    // The header must be taken after the rename, since it names the new file. If the save stops
    // between the two writes, the old journal names the replaced file and replay ignores it.
    if (auto header = journal_header(path))
        (void)write_file_atomic(journal_path(path), *header, ".tmp");
}

void usage_cache_save_changes(const fs::path& path, const Cache& cache, const UsageChanges& changes) {
    if (changes.empty())
        return;
    fs::path journal = journal_path(path);
    // The limit has a floor of 1 MiB: a 10 MiB cache file allows a 5 MiB journal, a 600 KiB one
    // still 1 MiB rather than 300 KiB.
    uint64_t journal_size = file_size_or_zero(journal);
    // Compact once the journal outgrows half the cache file: loading stays about one file's work.
    if (journal_size > std::max<uint64_t>(file_size_or_zero(path) / 2, 1 << 20) || !journal_belongs(path)) {
        usage_cache_save(path, cache);
        return;
    }
    JsonWriter writer;
    // A key no longer in the cache is skipped. The journal has no line for a removal, so a removal
    // lasts only once a full save has written the map without it.
    for (const auto& key : changes.files)
        if (auto found = cache.files.find(key); found != cache.files.end())
            journal_line(writer, "files", key, found->second);
    for (const auto& key : changes.agents)
        if (auto found = cache.agents.find(key); found != cache.agents.end())
            journal_line(writer, "agents", key, found->second);
    // An append that failed halfway leaves a torn line; the full save makes a new cache file,
    // which turns that journal into a foreign one, and then starts a fresh one.
    if (!append_journal(journal, writer.out))
        usage_cache_save(path, cache);
}
