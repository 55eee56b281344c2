// Looking for the session that made a commit in Claude Code's transcripts of the repository's folder.
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "sessions/rules.hpp"
#include "transcripts/json_fields.hpp"
#include "turns/commit_origin.hpp"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// These bound one lookup: at most 60 files, and 800 MiB (800 << 20 = 838,860,800 bytes) for all of
// them together.
constexpr size_t max_candidates = 60;
constexpr uint64_t read_budget = 800ull << 20;

// The repository's project folder name, then its ancestors', nearest first ("/" itself is no
// project of a repository).
std::vector<std::string> project_names(const std::string& repo) {
    std::vector<std::string> names;
    // "/home/u/app" gives the names for "/home/u/app", "/home/u" and "/home"; the next cut leaves
    // an empty string, which ends the loop.
    for (std::string folder = normalize_path_key(repo); !folder.empty() && folder != "/";) {
        names.push_back(claude_project_dir_name(folder));
        size_t slash = folder.rfind('/');
        if (slash == std::string::npos)
            break;
        folder.resize(slash);
    }
    return names;
}

struct Candidate {
    int64_t modified_ms = 0;
    fs::path path;
    uint64_t size = 0;
};

int64_t stamp_ms(const struct statx_timestamp& stamp) {
    return static_cast<int64_t>(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000;
}

// Written no earlier than 2 s before the commit and made no later than a minute after it. Times
// before 1970 count as 0 for the write and never exclude by creation; so does a missing birth time.
std::optional<Candidate> candidate(const fs::path& path, uint64_t commit_ms) {
    struct statx info {};
    // No flag forbids following links, so a symbolic link is judged by the file it points to.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME | STATX_SIZE | STATX_TYPE, &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.stx_mode))
        return std::nullopt;
    int64_t modified = std::max<int64_t>(stamp_ms(info.stx_mtime), 0);
    // With a commit at 1,000,000 ms, a file last written at 998,000 stays and one written at
    // 997,999 is dropped: a transcript that shows the commit was written to after it.
    if (modified + 2000 < static_cast<int64_t>(commit_ms))
        return std::nullopt;
    // The returned mask says whether the file system supplied a birth time; without this bit the
    // field carries no usable value.
    if (info.stx_mask & STATX_BTIME) {
        int64_t born = stamp_ms(info.stx_btime);
        if (born > 0 && born > static_cast<int64_t>(commit_ms) + 60000)
            return std::nullopt;
    }
    return Candidate{modified, path, info.stx_size};
}

bool is_transcript_name(const fs::path& path) { return path.extension() == ".jsonl" && path.stem() != ""; }

// Looks through the folders directly under `projects_dir` whose name is one of the project names
// or extends the repository's own, and returns their fitting transcripts, earliest last write
// first. An error inside one folder ends only that folder's listing; when `projects_dir` itself
// cannot be opened the list is empty.
std::vector<Candidate> candidates(const fs::path& projects_dir, const std::string& repo, uint64_t commit_ms) {
    std::vector<std::string> names = project_names(repo);
    // The added dash sets a boundary: with an own name ending in "app", a folder ending in "app-x"
    // qualifies and one ending in "apple" does not.
    std::string own = names.empty() ? std::string() : names.front() + "-";
    std::vector<Candidate> found;
    std::error_code error;
    fs::directory_iterator folders(projects_dir, error);
    for (auto folder = fs::begin(folders); !error && folder != fs::end(folders); folder.increment(error)) {
        std::string name = folder->path().filename().string();
        bool qualifies = std::find(names.begin(), names.end(), name) != names.end() ||
                         (!own.empty() && starts_with(name, own));
        std::error_code inner;
        if (!qualifies || !folder->is_directory(inner))
            continue;
        fs::directory_iterator files(folder->path(), inner);
        for (auto file = fs::begin(files); !inner && file != fs::end(files); file.increment(inner))
            if (is_transcript_name(file->path()))
                if (auto one = candidate(file->path(), commit_ms))
                    found.push_back(std::move(*one));
    }
    // The path breaks ties between equal times, so the same files come out in the same order on
    // each run.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return std::pair(a.modified_ms, a.path) < std::pair(b.modified_ms, b.path);
    });
    // After the ascending sort this drops the files written last and keeps those whose last write
    // lies nearest to the commit.
    if (found.size() > max_candidates)
        found.resize(max_candidates);
    return found;
}

bool is_git_word(std::string_view word) {
    // Shell operators can be glued to the word, as in "(git" or "&&git".
    while (!word.empty() &&
           (word.front() == '&' || word.front() == '(' || word.front() == ';' || word.front() == '|'))
        word.remove_prefix(1);
    return word == "git" || ends_with(word, "/git") || to_lower_ascii(word) == "git.exe";
}

// A git word followed, past its options, by "commit".
bool makes_commit(std::string_view command) {
    std::vector<std::string_view> words = split_words(command);
    for (size_t at = 0; at < words.size(); ++at) {
        if (!is_git_word(words[at]))
            continue;
        for (size_t next = at + 1; next < words.size();) {
            std::string_view word = words[next];
            // These two options take the next word as their value, so both words are skipped: "git
            // -C sub commit" reaches "commit", while "git log commit" stops at "log".
            if (word == "-C" || word == "-c")
                next += 2;
            else if (starts_with(word, "-"))
                ++next;
            else {
                if (word == "commit")
                    return true;
                break;
            }
        }
    }
    return false;
}

std::optional<int64_t> line_time(const Json& record) {
    const std::string* stamp = json_string(record, "timestamp");
    return stamp ? rfc3339_ms(*stamp) : std::nullopt;
}

// A commit call still waiting for its result, which stands on a later line and repeats the id.
struct PendingCall {
    std::string id;
    int64_t made_ms = 0;
};

// The tool calls of an assistant line that commit, with the line's time.
void add_commit_calls(std::string_view line, std::vector<PendingCall>& pending) {
    // Cheap text tests come first, so JSON is parsed only for lines that contain all three words.
    if (line.find("commit") == std::string_view::npos || line.find("tool_use") == std::string_view::npos ||
        line.find("git") == std::string_view::npos)
        return;
    auto record = json_parse(line);
    if (!record || json_text(*record, "type") != "assistant")
        return;
    // Without a time the call could not be compared with the commit, so the line is passed over.
    std::optional<int64_t> made = line_time(*record);
    if (!made)
        return;
    const Json& content = json_member(json_member(*record, "message"), "content");
    if (!content.is_array())
        return;
    for (const Json& part : content) {
        if (json_text(part, "type") != "tool_use")
            continue;
        const std::string* id = json_string(part, "id");
        if (id && makes_commit(json_text(json_member(part, "input"), "command")))
            pending.push_back({*id, *made});
    }
}

} // namespace

// Finds the id's first 7 characters after a space, extends the match as far as the text agrees
// with the full id, and then needs a "]". For an id starting 1a2b3c4d5e, the text "[main
// 1a2b3c4d]" matches 7 characters, takes the "d" as an eighth and ends at the bracket. A longer
// word that departs from the id does not end there and is rejected.
bool transcript_shows_commit(std::string_view text, std::string_view full_id) {
    std::string_view prefix = full_id.substr(0, std::min<size_t>(7, full_id.size()));
    if (prefix.empty())
        return false;
    for (size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        if (at == 0 || text[at - 1] != ' ')
            continue;
        size_t end = at + prefix.size();
        for (size_t matched = prefix.size();
             matched < full_id.size() && end < text.size() && text[end] == full_id[matched]; ++matched)
            ++end;
        if (end >= text.size() || text[end] != ']')
            continue;
        size_t space = at - 1;
        // The walk back to the "[" covers at most 160 characters and gives up at a "]" or a line
        // break, so the bracket must belong to this same summary.
        size_t floor = space + 1 >= 160 ? space + 1 - 160 : 0;
        for (size_t back = space + 1; back-- > floor;) {
            if (text[back] == '[')
                return true;
            if (text[back] == ']' || text[back] == '\n')
                break;
        }
    }
    return false;
}

// Goes through the transcript once, line by line. add_commit_calls collects the calls that commit,
// and a later "tool_result" line that contains a collected id closes that call. The times of the
// two then decide.
bool find_commit_turn(std::string_view text, uint64_t commit_ms) {
    const auto commit = static_cast<int64_t>(commit_ms);
    std::vector<PendingCall> pending;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // The id is looked for as plain text, so a result line is parsed only when it answers a
        // pending call.
        if (!pending.empty() && line.find("tool_result") != std::string_view::npos) {
            auto call = std::find_if(pending.begin(), pending.end(), [&](const PendingCall& c) {
                return line.find(c.id) != std::string_view::npos;
            });
            if (call != pending.end()) {
                int64_t made = call->made_ms;
                pending.erase(call);
                auto record = json_parse(line);
                if (!record)
                    continue;
                std::optional<int64_t> answered = line_time(*record);
                // With a commit at 5000, the call may be stamped up to 5999 and its result no
                // earlier than 4000, since the commit time has whole seconds only.
                if (answered && made <= commit + 999 && *answered + 1000 >= commit)
                    return true;
                continue;
            }
        }
        add_commit_calls(line, pending);
    }
    return false;
}

// Weighs two kinds of evidence. A transcript that shows the commit's id ends the search at once.
// One that only ran git commit at the right time is remembered, and the search goes on, because a
// later file may still show the id.
std::optional<std::string> commit_transcript_session(const fs::path& projects_dir, const std::string& repo,
                                                     std::string_view full_id, uint64_t commit_ms) {
    std::optional<std::string> fallback;
    uint64_t left = read_budget;
    for (const Candidate& file : candidates(projects_dir, repo, commit_ms)) {
        // The first file that exceeds the remaining budget ends the search, even if smaller ones
        // follow. The test also keeps the unsigned subtraction below from wrapping.
        if (file.size > left)
            break;
        // A transcript grows while its session runs: what is left of the budget bounds the read.
        auto text = read_file(file.path, left);
        // The size is charged even when the read failed.
        left -= file.size;
        if (!text)
            continue;
        std::string session = file.path.stem().string();
        if (transcript_shows_commit(*text, full_id))
            return session;
        if (!fallback && find_commit_turn(*text, commit_ms))
            fallback = session;
    }
    return fallback;
}
