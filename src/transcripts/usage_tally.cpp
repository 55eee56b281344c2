#include "transcripts/usage_tally.hpp"

#include "core/events.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/time.hpp"
#include "transcripts/record.hpp"
#include "transcripts/tally_scan.hpp"
#include "transcripts/transcript.hpp"
#include "transcripts/usage_figures.hpp"
#include "transcripts/usage_price.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t read_chunk = 1 << 20; // the buffered reader's size
// A line longer than this is passed over, never held whole: no record the tally counts is so long.
constexpr size_t max_line = 64 << 20;

uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Whether the state's days are this time zone's: a user who travels sees the days a fresh cache shows.
bool counted_here(const FileState& state) { return state.zone == local_zone_id(); }

double clamp_sub(double a, double b) { return a - b > 0 ? a - b : 0; }

void tally_assistant(FileState& state, const TranscriptRecord& record) {
    if (record.model.empty() || record.model == "<synthetic>" || !record.usage)
        return;
    if (state.cwd.empty())
        state.cwd = record.cwd;
    std::string day;
    std::optional<uint64_t> time;
    if (auto moment = usage_moment(record.timestamp)) {
        day = std::move(moment->day);
        time = moment->ms;
    } else {
        day = state.last_day;
    }
    if (day.empty())
        return;
    MessageUsage counted = usage_tokens_of(*record.usage, record.model);
    const std::string& id = record.message_id;
    if (!id.empty() && id == state.last_id) {
        // Claude Code writes one message again as it streams: keep only the fuller record.
        if (counted.tokens.sum() <= state.last_tokens.sum())
            return;
        if (auto earlier = state.days.find(state.last_day); earlier != state.days.end()) {
            Tokens& tokens = earlier->second.tokens;
            tokens.input = saturating_sub(tokens.input, state.last_tokens.input);
            tokens.output = saturating_sub(tokens.output, state.last_tokens.output);
            tokens.cache_read = saturating_sub(tokens.cache_read, state.last_tokens.cache_read);
            tokens.cache_write = saturating_sub(tokens.cache_write, state.last_tokens.cache_write);
            earlier->second.est_tail = clamp_sub(earlier->second.est_tail, state.last_est);
        }
    } else {
        state.messages += 1;
    }
    DayAgg& agg = state.days[day];
    agg.tokens += counted.tokens;
    agg.est_tail += counted.cost;
    if (!model_price(record.model))
        state.unknown_models.insert(record.model);
    state.last_id = id;
    state.last_day = std::move(day);
    state.last_tokens = counted.tokens;
    state.last_est = counted.cost;
    if (!record.is_sidechain) {
        const Tokens& tokens = counted.tokens;
        state.ctx_tokens =
            saturating_add(saturating_add(tokens.input, tokens.cache_read), tokens.cache_write);
        state.model = record.model;
    }
    if (time) {
        state.last_ms = *time;
        if (state.first_ms == 0)
            state.first_ms = *time;
    }
}

void tally_cost_state(FileState& state, const TranscriptRecord& record) {
    double total = record.total_cost_usd.value_or(0);
    if (state.has_tally) {
        if (state.tally_last > total + 1e-9)
            state.tally_base += state.tally_last; // the running total started again: bank the old one
    } else {
        double estimated = 0;
        for (const auto& [day, agg] : state.days)
            estimated += agg.est_tail;
        double threshold = std::max(1.5 * total, total + 5);
        if (estimated > threshold) {
            // This first total cannot cover what came before it: those messages stay estimates.
            for (auto& [day, agg] : state.days) {
                agg.est_before += agg.est_tail;
                agg.est_tail = 0;
            }
            state.untallied_until_ms = state.last_ms ? state.last_ms : 1;
            state.tally_base -= total;
        }
    }
    state.tally_ms = state.last_ms;
    state.tally_last = total;
    state.has_tally = true;
    for (auto& [day, agg] : state.days) {
        agg.est_tallied += agg.est_tail;
        agg.est_tail = 0;
    }
    state.last_est = 0;
}

// The reading side of a scan: one parser and one buffer reused over every transcript.
class TallyReader {
public:
    TallyReader() : parser_(RecordDetail::Plain) {}

    bool tally(FileStateMap& map, const fs::path& path, uint64_t size, uint64_t mtime_ms,
               std::string_view session);

private:
    // Reads lines from `offset` to where the file ended when it was opened; false on a read error.
    bool read_from(const OutsideFile& file, FileState& state);
    void tally_line(FileState& state, std::string_view line, size_t capacity);

    // Grows to hold `wanted` bytes, keeping [begin, end) at the front; nothing is zeroed.
    void make_room(size_t wanted, size_t begin, size_t end);

    TranscriptParser parser_;
    std::unique_ptr<char[]> buffer_; // made at the first read: a scan that reads nothing costs no memory
    size_t capacity_ = 0;            // readable bytes, the parser's padding included
};

void TallyReader::make_room(size_t wanted, size_t begin, size_t end) {
    std::unique_ptr<char[]> grown(new char[wanted]);
    if (end > begin)
        std::memcpy(grown.get(), buffer_.get() + begin, end - begin);
    buffer_ = std::move(grown);
    capacity_ = wanted;
}

bool TallyReader::tally(FileStateMap& map, const fs::path& path, uint64_t size, uint64_t mtime_ms,
                        std::string_view session) {
    FileState& state = map[path.native()];
    bool other_zone = !counted_here(state);
    if (!other_zone && size == state.size && mtime_ms == state.mtime_ms)
        return false;
    if (size < state.offset)
        state = FileState{}; // rewritten shorter: tally it again from the start
    if (state.session.empty())
        state.session = session;
    // Only regular files: a FIFO or a device named *.jsonl neither blocks the open nor feeds it.
    auto file = OutsideFile::open(path);
    if (!file)
        return false;
    if (other_zone) {
        // Its days are another time zone's calendar days: all of it again, in this one's.
        state = FileState{};
        state.session = session;
    }
    state.zone = local_zone_id();
    bool read = read_from(*file, state);
    if (!read)
        return false;
    state.size = size;
    state.mtime_ms = mtime_ms;
    return true;
}

bool TallyReader::read_from(const OutsideFile& file, FileState& state) {
    if (::lseek(file.fd(), static_cast<off_t>(state.offset), SEEK_SET) < 0)
        return false;
    // A file appended to without end is read to where it stood.
    uint64_t left = file.size() > state.offset ? file.size() - state.offset : 0;
    const size_t padding = TranscriptParser::padding();
    if (!buffer_)
        make_room(read_chunk + padding, 0, 0);
    size_t begin = 0; // unconsumed bytes are [begin, end)
    size_t end = 0;
    size_t searched = 0;  // bytes from begin known to hold no line feed
    bool holds = false;   // a text worth parsing lies in those bytes
    uint64_t skipped = 0; // bytes of an overlong line already passed over
    for (;;) {
        const char* start = buffer_.get() + begin;
        size_t from = searched > tally_text_reach ? searched - tally_text_reach : 0;
        TallyScan scan = tally_scan(std::string_view(start, end - begin), from);
        holds |= scan.holds;
        if (scan.complete) {
            size_t length = scan.end;
            state.offset += skipped + length + 1;
            std::string_view line(start, length);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (holds && skipped == 0 && length <= max_line)
                tally_line(state, line, capacity_ - begin);
            skipped = 0;
            begin += length + 1;
            searched = 0;
            holds = false;
            continue;
        }
        if (skipped > 0 || end - begin > max_line) {
            // The rest of an overlong line: count it, keep none of it.
            skipped += end - begin;
            begin = end = searched = 0;
            holds = false;
        }
        searched = end - begin;
        // Make room: move the partial line to the front, grow the buffer for a line longer than it.
        if (end - begin + read_chunk / 2 > capacity_ - padding) {
            make_room(std::min(std::max(capacity_ * 2, end - begin + read_chunk + padding),
                               max_line + 2 * read_chunk + padding),
                      begin, end);
        } else if (begin > 0) {
            std::memmove(buffer_.get(), buffer_.get() + begin, end - begin);
        }
        end -= begin;
        begin = 0;
        ssize_t got;
        size_t want = static_cast<size_t>(std::min<uint64_t>(capacity_ - padding - end, left));
        do {
            got = want == 0 ? 0 : ::read(file.fd(), buffer_.get() + end, want);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return false;
        if (got == 0)
            return true; // the end, or a half-written last line left for a later scan
        end += static_cast<size_t>(got);
        left -= static_cast<uint64_t>(got);
    }
}

// A line that holds "usage" or "cost-state" (tally_scan said so).
void TallyReader::tally_line(FileState& state, std::string_view line, size_t capacity) {
    auto record = parser_.parse_in_place(line, capacity);
    if (!record)
        return;
    if (record->type == "assistant")
        tally_assistant(state, *record);
    else if (record->type == "cost-state")
        tally_cost_state(state, *record);
}

// ---- listing ----

struct Listed {
    std::string name;
    bool is_folder = false;
    uint64_t size = 0;
    uint64_t mtime_ms = 0;
    bool has_stat = false;
};

bool has_jsonl_extension(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "jsonl";
}

void fill_stat(Listed& entry, const struct stat& info) {
    entry.size = static_cast<uint64_t>(info.st_size);
    entry.mtime_ms = modified_ms_of(info);
    entry.has_stat = true;
}

// The entries of a folder with what the tally needs of them: folders (links are not), and size and
// time of the "*.jsonl" files. None when the folder cannot be listed.
std::optional<std::vector<Listed>> list_folder(const fs::path& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return std::nullopt;
    int dir_fd = ::dirfd(listing);
    std::vector<Listed> entries;
    while (dirent* item = ::readdir(listing)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        Listed entry;
        entry.name = name;
        bool jsonl = has_jsonl_extension(name);
        unsigned char type = item->d_type;
        struct stat info {};
        if (type == DT_UNKNOWN || (jsonl && type != DT_DIR)) {
            if (::fstatat(dir_fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
            if (jsonl && type != DT_DIR) {
                // A linked transcript is followed, so that its growth is seen.
                if (type == DT_LNK && ::fstatat(dir_fd, item->d_name, &info, 0) != 0)
                    continue;
                if (S_ISREG(info.st_mode)) // a FIFO or a device is no transcript
                    fill_stat(entry, info);
            }
        }
        entry.is_folder = type == DT_DIR;
        entries.push_back(std::move(entry));
    }
    ::closedir(listing);
    return entries;
}

std::string valid_or_empty(std::string_view name) {
    return utf8_lossy(name) == name ? std::string(name) : "";
}

} // namespace

bool usage_tally_file(FileStateMap& map, const fs::path& path, uint64_t size, uint64_t mtime_ms,
                      std::string_view session) {
    TallyReader reader;
    return reader.tally(map, path, size, mtime_ms, session);
}

namespace {

// The walk touches every transcript at every scan: an unchanged one costs its listing entry and
// one look-up, nothing more.
bool listed_unchanged(const FileStateMap& map, const std::string& key, const Listed& entry) {
    auto found = map.find(key);
    return found != map.end() && found->second.size == entry.size &&
           found->second.mtime_ms == entry.mtime_ms && counted_here(found->second);
}

void scan_project(TallyReader& reader, Cache& cache, const fs::path& project_dir,
                  const FolderVisitor& visited, UsageChanges& changes) {
    // Watched before it is listed: a change made meanwhile is not lost.
    if (visited)
        visited(project_dir);
    auto entries = list_folder(project_dir);
    if (!entries)
        return;
    const std::string prefix = project_dir.native() + "/";
    std::string key;
    for (const Listed& entry : *entries) {
        if (!entry.is_folder) {
            if (!entry.has_stat)
                continue;
            key.assign(prefix).append(entry.name);
            if (listed_unchanged(cache.files, key, entry))
                continue;
            std::string_view stem = std::string_view(entry.name).substr(0, entry.name.size() - 6);
            if (reader.tally(cache.files, key, entry.size, entry.mtime_ms, valid_or_empty(stem)))
                changes.files.push_back(key);
            continue;
        }
        fs::path session_dir = project_dir / entry.name;
        if (visited)
            visited(session_dir);
        fs::path subagents = session_dir / "subagents";
        if (visited)
            visited(subagents);
        auto agents = list_folder(subagents);
        if (!agents)
            continue;
        const std::string agent_prefix = subagents.native() + "/";
        for (const Listed& agent : *agents) {
            if (agent.is_folder || !agent.has_stat)
                continue;
            key.assign(agent_prefix).append(agent.name);
            if (listed_unchanged(cache.agents, key, agent))
                continue;
            if (reader.tally(cache.agents, key, agent.size, agent.mtime_ms, valid_or_empty(entry.name)))
                changes.agents.push_back(key);
        }
    }
}

} // namespace

UsageChanges usage_scan_into(Cache& cache, const fs::path& projects_dir, const FolderVisitor& visited) {
    UsageChanges changes;
    if (visited)
        visited(projects_dir);
    auto projects = list_folder(projects_dir);
    if (!projects)
        return changes;
    TallyReader reader;
    for (const Listed& project : *projects)
        if (project.is_folder)
            scan_project(reader, cache, projects_dir / project.name, visited, changes);
    return changes;
}

std::vector<fs::path> usage_project_folders(const fs::path& projects_dir) {
    std::vector<fs::path> folders;
    if (auto projects = list_folder(projects_dir))
        for (const Listed& project : *projects)
            if (project.is_folder)
                folders.push_back(projects_dir / project.name);
    return folders;
}

UsageChanges usage_scan_project(Cache& cache, const fs::path& project_dir, const FolderVisitor& visited) {
    UsageChanges changes;
    TallyReader reader;
    scan_project(reader, cache, project_dir, visited, changes);
    return changes;
}

bool usage_scan(UsageState& usage, const fs::path& projects_dir) {
    std::lock_guard guard(usage.lock);
    UsageChanges changes = usage_scan_into(usage.cache, projects_dir);
    usage_figures_changed(usage, changes);
    usage_cache_save_changes(usage.path, usage.cache, changes);
    return !changes.empty();
}

void usage_rescan(Emitter& app, UsageState& usage) {
    if (usage_scan(usage, claude_projects_dir()))
        app.emit("usage-update", Json::object());
}
