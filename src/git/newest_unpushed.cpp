#include "git/newest_unpushed.hpp"

#include "core/text.hpp"
#include "git/diff_rows.hpp"
#include "git/runner.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The commits the walk starts from and stops at, read in one run; the run's output is the key.
struct WalkEnds {
    std::string key;
    std::string head;
    std::vector<std::string> remote_tips;
};

bool is_hash(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// None when anything besides those commits could change the walk: a shallow history, replaced
// objects, or a warning (grafts, a broken ref) that the walk by names would see too.
std::optional<WalkEnds> walk_ends(const std::string& repo) {
    // The shallow answer ("true"/"false") ends the remote tips; replacements, if any, follow it.
    auto read = git_read(
        repo, {"rev-parse", "HEAD", "--remotes", "--is-shallow-repository", "--glob=refs/replace/*"});
    if (!read || !read->output.stderr.empty())
        return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::string_view line : diff_split_lines(read->output.stdout))
        if (!line.empty())
            lines.push_back(line);
    if (lines.size() < 2 || lines.back() != "false" || !is_hash(lines.front()))
        return std::nullopt;
    WalkEnds ends;
    ends.key = read->output.stdout;
    ends.head = std::string(lines.front());
    for (size_t at = 1; at + 1 < lines.size(); ++at) {
        if (!is_hash(lines[at]))
            return std::nullopt;
        ends.remote_tips.emplace_back(lines[at]);
    }
    return ends;
}

// `rev-list -n<newest> HEAD --not --remotes` with the commits those names stood for in `ends`.
std::optional<CommitSet> walk(const std::string& repo, const WalkEnds& ends, uint32_t newest) {
    std::string input = ends.head + "\n";
    for (const std::string& tip : ends.remote_tips)
        input += "^" + tip + "\n";
    auto output = git_run_input(repo, {"rev-list", "-n" + std::to_string(newest), "--stdin"}, {}, input);
    if (!output)
        return std::nullopt;
    CommitSet set;
    for (std::string_view line : diff_split_lines(*output))
        if (!line.empty())
            set.emplace(line);
    return set;
}

// The last walks, newest last; few enough to hold the repositories the panels show.
class Walks {
public:
    std::optional<CommitSet> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        for (const auto& [known, commits] : entries_)
            if (known == key)
                return commits;
        return std::nullopt;
    }

    void keep(std::string key, CommitSet commits) {
        std::lock_guard lock(mutex_);
        if (entries_.size() == kept)
            entries_.pop_front();
        entries_.emplace_back(std::move(key), std::move(commits));
    }

private:
    static constexpr size_t kept = 32;
    std::mutex mutex_;
    std::deque<std::pair<std::string, CommitSet>> entries_;
};

Walks& walks() {
    static Walks remembered;
    return remembered;
}

// Larger walks are asked for rarely (a long log, a reword) and would hold much memory.
constexpr uint32_t remembered_newest = 1000;

} // namespace

NewestUnpushed newest_unpushed(const std::string& repo, uint32_t newest) {
    if (newest > remembered_newest)
        return {false, unpushed_commits(repo, newest)};
    std::optional<WalkEnds> ends = walk_ends(repo);
    if (!ends)
        return {false, unpushed_commits(repo, newest)};
    // Nothing to leave out: HEAD's newest commits, the very ones its log shows.
    if (ends->remote_tips.empty())
        return {true, {}};
    std::string key = ends->key + "-n" + std::to_string(newest);
    if (auto known = walks().find(key))
        return {false, std::move(*known)};
    std::optional<CommitSet> walked = walk(repo, *ends, newest);
    if (!walked)
        return {false, unpushed_commits(repo, newest)};
    walks().keep(std::move(key), *walked);
    return {false, std::move(*walked)};
}
