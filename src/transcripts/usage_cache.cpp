#include "transcripts/usage_cache.hpp"

#include "core/files.hpp"
#include "core/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace dom = simdjson::dom;
using simdjson::SUCCESS;

Tokens& Tokens::operator+=(const Tokens& other) {
    input += other.input;
    output += other.output;
    cache_read += other.cache_read;
    cache_write += other.cache_write;
    return *this;
}

namespace {

constexpr std::string_view journal_suffix = ".journal";

// ---- keys ----

// Path keys are the names' raw bytes. One that is not UTF-8 is written as NUL, then its bytes with
// every non-ASCII byte and "%" as "%XX": no real path starts with NUL, so the form reads back exactly.
bool is_plain_key(std::string_view key) { return (key.empty() || key[0] != '\0') && utf8_lossy(key) == key; }

std::string key_text(std::string_view key) {
    if (is_plain_key(key))
        return std::string(key);
    std::string out(1, '\0');
    for (char c : key) {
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
        if (parsed.ptr != text.data() + i + 3)
            return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// ---- writing ----

class Writer {
public:
    std::string out;

    void text(std::string_view value) {
        out += '"';
        size_t run = 0; // start of the bytes that need no escape
        for (size_t i = 0; i < value.size(); ++i) {
            auto byte = static_cast<unsigned char>(value[i]);
            if (byte >= 0x20 && byte != '"' && byte != '\\')
                continue;
            out.append(value.substr(run, i - run));
            run = i + 1;
            if (byte == '"' || byte == '\\') {
                out += '\\';
                out += static_cast<char>(byte);
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            }
        }
        out.append(value.substr(run));
        out += '"';
    }
    void key(std::string_view name, bool first = false) {
        if (!first)
            out += ',';
        text(name);
        out += ':';
    }
    void number(uint64_t value) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
    }
    // Shortest text that reads back as the same value; a whole number keeps a fraction part (5.0).
    void real(double value) {
        if (!std::isfinite(value))
            value = 0;
        char digits[40];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        std::string_view written(digits, static_cast<size_t>(end - digits));
        out += written;
        if (written.find_first_of(".e") == std::string_view::npos)
            out += ".0";
    }
    void boolean(bool value) { out += value ? "true" : "false"; }

    void tokens(const Tokens& value) {
        out += '{';
        key("input", true), number(value.input);
        key("output"), number(value.output);
        key("cache_read"), number(value.cache_read);
        key("cache_write"), number(value.cache_write);
        out += '}';
    }
    void day(const DayAgg& value) {
        out += '{';
        key("tokens", true), tokens(value.tokens);
        key("est_tallied"), real(value.est_tallied);
        key("est_tail"), real(value.est_tail);
        key("est_before"), real(value.est_before);
        out += '}';
    }
    void file(const FileState& state) {
        out += '{';
        key("size", true), number(state.size);
        key("mtime_ms"), number(state.mtime_ms);
        key("offset"), number(state.offset);
        key("session"), text(state.session);
        key("cwd"), text(state.cwd);
        key("days");
        out += '{';
        bool first = true;
        for (const auto& [name, agg] : state.days) {
            key(name, first), day(agg);
            first = false;
        }
        out += '}';
        key("tally_base"), real(state.tally_base);
        key("tally_last"), real(state.tally_last);
        key("has_tally"), boolean(state.has_tally);
        key("last_id"), text(state.last_id);
        key("last_day"), text(state.last_day);
        key("last_tokens"), tokens(state.last_tokens);
        key("last_est"), real(state.last_est);
        key("messages"), number(state.messages);
        key("first_ms"), number(state.first_ms);
        key("last_ms"), number(state.last_ms);
        key("tally_ms"), number(state.tally_ms);
        key("untallied_until_ms"), number(state.untallied_until_ms);
        key("ctx_tokens"), number(state.ctx_tokens);
        key("model"), text(state.model);
        key("unknown_models");
        out += '[';
        first = true;
        for (const auto& model : state.unknown_models) {
            if (!first)
                out += ',';
            text(model);
            first = false;
        }
        out += "]}";
    }
    void files(const std::unordered_map<std::string, FileState>& map) {
        out += '{';
        bool first = true;
        for (const auto& [path, state] : map) {
            key(key_text(path), first), file(state);
            first = false;
        }
        out += '}';
    }
};

// ---- reading ----

// Tracks the keys of one record object: each required once, a repeat makes the file invalid.
class KeySet {
public:
    explicit KeySet(std::initializer_list<std::string_view> names) : names_(names) {}

    // The key's index, -1 for a key no field has; false when the key came before.
    bool take(std::string_view key, int& index) {
        index = -1;
        for (size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == key) {
                if (seen_ & (uint64_t(1) << i))
                    return false;
                seen_ |= uint64_t(1) << i;
                index = static_cast<int>(i);
                return true;
            }
        }
        return true;
    }
    bool all_seen(size_t required) const { return seen_ == (uint64_t(1) << required) - 1; }
    bool seen(size_t index) const { return seen_ & (uint64_t(1) << index); }

private:
    std::vector<std::string_view> names_;
    uint64_t seen_ = 0;
};

bool read_u64(dom::element value, uint64_t& out) { return value.get_uint64().get(out) == SUCCESS; }

bool read_f64(dom::element value, double& out) { return value.get_double().get(out) == SUCCESS; }

bool read_string(dom::element value, std::string& out) {
    std::string_view text;
    if (value.get_string().get(text) != SUCCESS)
        return false;
    out.assign(text);
    return true;
}

bool read_tokens(dom::element value, Tokens& out) {
    dom::object object;
    if (value.get_object().get(object) != SUCCESS)
        return false;
    KeySet keys{"input", "output", "cache_read", "cache_write"};
    uint64_t* fields[] = {&out.input, &out.output, &out.cache_read, &out.cache_write};
    for (auto [key, field] : object) {
        int index;
        if (!keys.take(key, index))
            return false;
        if (index >= 0 && !read_u64(field, *fields[index]))
            return false;
    }
    return keys.all_seen(4);
}

bool read_day(dom::element value, DayAgg& out) {
    dom::object object;
    if (value.get_object().get(object) != SUCCESS)
        return false;
    KeySet keys{"tokens", "est_tallied", "est_tail", "est_before"};
    for (auto [key, field] : object) {
        int index;
        if (!keys.take(key, index))
            return false;
        bool ok = true;
        switch (index) {
        case 0:
            ok = read_tokens(field, out.tokens);
            break;
        case 1:
            ok = read_f64(field, out.est_tallied);
            break;
        case 2:
            ok = read_f64(field, out.est_tail);
            break;
        case 3:
            ok = read_f64(field, out.est_before);
            break;
        default:
            break;
        }
        if (!ok)
            return false;
    }
    return keys.all_seen(4);
}

bool read_days(dom::element value, std::map<std::string, DayAgg>& out) {
    dom::object object;
    if (value.get_object().get(object) != SUCCESS)
        return false;
    for (auto [key, field] : object) {
        DayAgg day;
        if (!read_day(field, day))
            return false;
        out[std::string(key)] = day; // a repeated day keeps the later one
    }
    return true;
}

bool read_models(dom::element value, std::set<std::string>& out) {
    dom::array array;
    if (value.get_array().get(array) != SUCCESS)
        return false;
    for (dom::element item : array) {
        std::string model;
        if (!read_string(item, model))
            return false;
        out.insert(std::move(model));
    }
    return true;
}

bool read_file_state(dom::element value, FileState& out) {
    dom::object object;
    if (value.get_object().get(object) != SUCCESS)
        return false;
    KeySet keys{"size",       "mtime_ms",   "offset",        "session", "cwd",      "days",
                "tally_base", "tally_last", "has_tally",     "last_id", "last_day", "last_tokens",
                "last_est",   "messages",   "first_ms",      "last_ms", "tally_ms", "untallied_until_ms",
                "ctx_tokens", "model",      "unknown_models"};
    for (auto [key, field] : object) {
        int index;
        if (!keys.take(key, index))
            return false;
        bool ok = true;
        switch (index) {
        case 0:
            ok = read_u64(field, out.size);
            break;
        case 1:
            ok = read_u64(field, out.mtime_ms);
            break;
        case 2:
            ok = read_u64(field, out.offset);
            break;
        case 3:
            ok = read_string(field, out.session);
            break;
        case 4:
            ok = read_string(field, out.cwd);
            break;
        case 5:
            ok = read_days(field, out.days);
            break;
        case 6:
            ok = read_f64(field, out.tally_base);
            break;
        case 7:
            ok = read_f64(field, out.tally_last);
            break;
        case 8:
            ok = field.get_bool().get(out.has_tally) == SUCCESS;
            break;
        case 9:
            ok = read_string(field, out.last_id);
            break;
        case 10:
            ok = read_string(field, out.last_day);
            break;
        case 11:
            ok = read_tokens(field, out.last_tokens);
            break;
        case 12:
            ok = read_f64(field, out.last_est);
            break;
        case 13:
            ok = read_u64(field, out.messages);
            break;
        case 14:
            ok = read_u64(field, out.first_ms);
            break;
        case 15:
            ok = read_u64(field, out.last_ms);
            break;
        case 16:
            ok = read_u64(field, out.tally_ms);
            break;
        case 17:
            ok = read_u64(field, out.untallied_until_ms);
            break;
        case 18:
            ok = read_u64(field, out.ctx_tokens);
            break;
        case 19:
            ok = read_string(field, out.model);
            break;
        case 20:
            ok = read_models(field, out.unknown_models);
            break;
        default:
            break;
        }
        if (!ok)
            return false;
    }
    return keys.all_seen(21);
}

bool read_file_map(dom::element value, std::unordered_map<std::string, FileState>& out) {
    dom::object object;
    if (value.get_object().get(object) != SUCCESS)
        return false;
    for (auto [key, field] : object) {
        FileState state;
        auto path = key_from_text(key);
        if (!path || !read_file_state(field, state))
            return false;
        out[std::move(*path)] = std::move(state); // a repeated path keeps the later state
    }
    return true;
}

std::string cache_text(const Cache& cache) {
    Writer writer;
    writer.out.reserve(4096 + (cache.files.size() + cache.agents.size()) * 1024);
    writer.out += '{';
    writer.key("version", true), writer.number(cache.version);
    writer.key("files"), writer.files(cache.files);
    writer.key("agents"), writer.files(cache.agents);
    writer.out += '}';
    return std::move(writer.out);
}

std::optional<Cache> cache_parse(std::string_view text) {
    dom::parser parser;
    simdjson::padded_string padded(text);
    dom::element root;
    if (parser.parse(padded).get(root) != SUCCESS) // also refuses anything after the object
        return std::nullopt;
    dom::object object;
    if (root.get_object().get(object) != SUCCESS)
        return std::nullopt;
    Cache cache;
    KeySet keys{"version", "files", "agents"};
    for (auto [key, field] : object) {
        int index;
        if (!keys.take(key, index))
            return std::nullopt;
        bool ok = true;
        if (index == 0) {
            uint64_t version;
            ok = read_u64(field, version) && version <= UINT32_MAX;
            cache.version = static_cast<uint32_t>(version);
        } else if (index == 1) {
            ok = read_file_map(field, cache.files);
        } else if (index == 2) {
            ok = read_file_map(field, cache.agents);
        }
        if (!ok)
            return std::nullopt;
    }
    if (!keys.seen(0) || !keys.seen(1))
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

std::optional<std::string> journal_header(const fs::path& cache_path) {
    struct stat info {};
    if (::stat(cache_path.c_str(), &info) != 0)
        return std::nullopt;
    Writer writer;
    writer.out += '{';
    writer.key("journal", true);
    writer.text(std::to_string(info.st_ino) + "-" + std::to_string(info.st_size) + "-" +
                std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec));
    writer.out += "}\n";
    return std::move(writer.out);
}

void journal_line(Writer& writer, std::string_view map, const std::string& key, const FileState& state) {
    writer.out += '{';
    writer.key(map, true);
    writer.out += '{';
    writer.key(key_text(key), true), writer.file(state);
    writer.out += "}}\n";
}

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
    if (!read_file_map(field, name == "files" ? changed.files : changed.agents))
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
    auto text = read_file(path);
    auto header = journal_header(cache_path);
    if (!text || !header)
        return;
    std::string_view rest = *text;
    size_t newline = rest.find('\n');
    if (newline == std::string_view::npos || rest.substr(0, newline + 1) != *header)
        return;
    dom::parser parser;
    size_t good = newline + 1;
    while (good < rest.size()) {
        size_t end = rest.find('\n', good);
        if (end == std::string_view::npos ||
            !apply_journal_line(parser, rest.substr(good, end - good), cache))
            break;
        good = end + 1;
    }
    if (good < rest.size())
        (void)::truncate(path.c_str(), static_cast<off_t>(good));
}

// One write at the end of the journal; never through a link.
bool append_journal(const fs::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && !text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        if (ok)
            text.remove_prefix(static_cast<size_t>(written));
    }
    ::close(fd);
    return ok;
}

// Whether the journal's first line names the cache file as it is now.
bool journal_belongs(const fs::path& cache_path) {
    auto header = journal_header(cache_path);
    if (!header)
        return false;
    int fd = ::open(journal_path(cache_path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::string first(header->size(), '\0');
    ssize_t got = ::read(fd, first.data(), first.size());
    ::close(fd);
    return got == static_cast<ssize_t>(first.size()) && first == *header;
}

uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code error;
    uint64_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

} // namespace

std::string usage_cache_text(const Cache& cache) { return cache_text(cache); }

std::optional<Cache> usage_cache_parse(std::string_view text) { return cache_parse(text); }

Cache usage_cache_read(const fs::path& path) {
    auto text = read_file(path);
    if (!text)
        return Cache{};
    auto cache = cache_parse(*text);
    if (!cache || cache->version != 2)
        return Cache{};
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
    if (auto header = journal_header(path))
        (void)write_file_atomic(journal_path(path), *header, ".tmp");
}

void usage_cache_save_changes(const fs::path& path, const Cache& cache, const UsageChanges& changes) {
    if (changes.empty())
        return;
    fs::path journal = journal_path(path);
    uint64_t journal_size = file_size_or_zero(journal);
    // Compact once the journal outgrows half the cache file: loading stays about one file's work.
    if (journal_size > std::max<uint64_t>(file_size_or_zero(path) / 2, 1 << 20) || !journal_belongs(path)) {
        usage_cache_save(path, cache);
        return;
    }
    Writer writer;
    for (const auto& key : changes.files)
        if (auto found = cache.files.find(key); found != cache.files.end())
            journal_line(writer, "files", key, found->second);
    for (const auto& key : changes.agents)
        if (auto found = cache.agents.find(key); found != cache.agents.end())
            journal_line(writer, "agents", key, found->second);
    if (!append_journal(journal, writer.out))
        usage_cache_save(path, cache);
}
