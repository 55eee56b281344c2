#include "git/newest_unpushed.hpp"

#include "core/text.hpp"
#include "git/diff_rows.hpp"
#include "git/ref_tips.hpp"
#include "git/runner.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

// The commits the walk starts from and stops at. The remote tips, sorted, are the key of what is
// known under them.
struct WalkEnds {
    std::string tips_key;
    std::string head;
    std::vector<std::string> remote_tips;
};

WalkEnds walk_ends_of(RefTips tips) {
    WalkEnds ends;
    ends.head = std::move(tips.head);
    for (const std::string& tip : tips.remote_tips)
        ends.tips_key += tip + "\n";
    ends.remote_tips = std::move(tips.remote_tips);
    return ends;
}

// None when anything besides those commits could change the walk: a shallow history, replaced
// objects, or a warning (grafts, a broken ref) that the walk by names would see too.
std::optional<WalkEnds> walk_ends_by_git(const std::string& repo) {
    // The shallow answer ("true"/"false") ends the remote tips.
    auto read = git_read(repo, {"rev-parse", "HEAD", "--remotes", "--is-shallow-repository"});
    if (!read || !read->output.stderr.empty())
        return std::nullopt;
    // for-each-ref looks the replacements up by their prefix, where rev-parse --glob goes through
    // every ref (2 s for a packed-refs of 200 MB).
    auto replaced = git_read(repo, {"for-each-ref", "--count=1", "--format=x", "refs/replace/"});
    if (!replaced || !replaced->output.stdout.empty() || !replaced->output.stderr.empty())
        return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::string_view line : diff_split_lines(read->output.stdout))
        if (!line.empty())
            lines.push_back(line);
    if (lines.size() < 2 || lines.back() != "false" || !is_object_name(lines.front()))
        return std::nullopt;
    RefTips tips{std::string(lines.front()), {}};
    std::set<std::string> remote_tips;
    for (size_t at = 1; at + 1 < lines.size(); ++at) {
        if (!is_object_name(lines[at]))
            return std::nullopt;
        remote_tips.emplace(lines[at]);
    }
    tips.remote_tips.assign(remote_tips.begin(), remote_tips.end());
    return walk_ends_of(std::move(tips));
}

// The repository's files say it without a git process in the common case.
std::optional<WalkEnds> walk_ends(const std::string& repo) {
    if (std::optional<RefTips> tips = read_ref_tips(repo))
        return walk_ends_of(std::move(*tips));
    return walk_ends_by_git(repo);
}

// The commits of a rev-list, one per line.
CommitSet commit_lines(std::string_view output) {
    CommitSet set;
    for (std::string_view line : diff_split_lines(output))
        if (!line.empty())
            set.emplace(line);
    return set;
}

// `rev-list -n<newest> HEAD --not --remotes` with the commits those names stood for in `ends`.
std::optional<CommitSet> walk(const std::string& repo, const WalkEnds& ends, uint32_t newest) {
    std::string input = ends.head + "\n";
    for (const std::string& tip : ends.remote_tips)
        input += "^" + tip + "\n";
    auto output = git_run_input(repo, {"rev-list", "-n" + std::to_string(newest), "--stdin"}, {}, input);
    if (!output)
        return std::nullopt;
    return commit_lines(*output);
}

// Per commit: true when it is unpushed.
using Verdicts = std::unordered_map<std::string, bool>;

// The rows' unpushed commits from what is known, or none while a row stays unknown. A remote that
// held a child would hold its parents, so a child of an unpushed commit is unpushed.
std::optional<CommitSet> derive(const Verdicts& known, const std::vector<CommitEntry>& rows,
                                Verdicts& found) {
    auto verdict = [&](const std::string& commit) -> std::optional<bool> {
        if (auto at = known.find(commit); at != known.end())
            return at->second;
        if (auto at = found.find(commit); at != found.end())
            return at->second;
        return std::nullopt;
    };
    // Parents come after their children in the log, so one pass from the oldest row mostly does;
    // skewed dates can put them earlier.
    for (bool learned = true; learned;) {
        learned = false;
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if (verdict(row->hash))
                continue;
            if (std::any_of(row->parents.begin(), row->parents.end(),
                            [&](const std::string& parent) { return verdict(parent) == true; })) {
                found[row->hash] = true;
                learned = true;
            }
        }
    }
    CommitSet unpushed;
    for (const CommitEntry& row : rows) {
        std::optional<bool> is_unpushed = verdict(row.hash);
        if (!is_unpushed)
            return std::nullopt;
        if (*is_unpushed)
            unpushed.insert(row.hash);
    }
    return unpushed;
}

// What the last walks found, per set of remote tips, newest last; few enough to hold the
// repositories the panels show.
class Known {
public:
    bool holds(const std::string& tips_key) {
        std::lock_guard lock(mutex_);
        return find(tips_key) != nullptr;
    }

    std::optional<CommitSet> derive_rows(const std::string& tips_key, const std::vector<CommitEntry>& rows) {
        std::lock_guard lock(mutex_);
        Verdicts* known = find(tips_key);
        if (!known)
            return std::nullopt;
        Verdicts found;
        std::optional<CommitSet> unpushed = derive(*known, rows, found);
        if (unpushed)
            add(*known, found);
        return unpushed;
    }

    void learn(const std::string& tips_key, Verdicts verdicts) {
        std::lock_guard lock(mutex_);
        if (Verdicts* known = find(tips_key)) {
            add(*known, verdicts);
            return;
        }
        if (entries_.size() == kept)
            entries_.pop_front();
        entries_.emplace_back(tips_key, std::move(verdicts));
    }

private:
    static constexpr size_t kept = 32;
    static constexpr size_t commits_kept = 4096;

    Verdicts* find(const std::string& tips_key) {
        for (auto& [key, verdicts] : entries_)
            if (key == tips_key)
                return &verdicts;
        return nullptr;
    }

    // A tip set that stays for long is started afresh rather than grown without end.
    static void add(Verdicts& known, const Verdicts& more) {
        if (known.size() + more.size() > commits_kept)
            known.clear();
        known.insert(more.begin(), more.end());
    }

    std::mutex mutex_;
    std::deque<std::pair<std::string, Verdicts>> entries_;
};

Known& known() {
    static Known remembered;
    return remembered;
}

// A walk's set is unpushed; the other rows are pushed when they are HEAD's, the walk's start.
Verdicts walked_verdicts(const CommitSet& walked, const WalkEnds& ends,
                         const std::vector<CommitEntry>& rows) {
    Verdicts verdicts;
    for (const std::string& commit : walked)
        verdicts.emplace(commit, true);
    if (!rows.empty() && rows.front().hash == ends.head)
        for (const CommitEntry& row : rows)
            verdicts.emplace(row.hash, false);
    return verdicts;
}

// git's own walk by the names, where the files or what is known cannot tell.
NewestUnpushed walked_by_git(const std::string& repo, uint32_t newest) {
    Result<CommitSet> walked = unpushed_commits(repo, newest);
    if (!walked)
        return {false, {}, walked.error()};
    return {false, std::move(*walked), std::nullopt};
}

// Larger walks are asked for rarely (a long log, a reword) and would hold much memory.
constexpr uint32_t remembered_newest = 1000;

} // namespace

NewestUnpushed newest_unpushed(const std::string& repo, uint32_t newest, const LogRows& rows) {
    if (newest > remembered_newest)
        return walked_by_git(repo, newest);
    std::optional<WalkEnds> ends = walk_ends(repo);
    if (!ends)
        return walked_by_git(repo, newest);
    // Nothing to leave out: HEAD's newest commits, the very ones its log shows.
    if (ends->remote_tips.empty())
        return {true, {}, std::nullopt};
    // Unknown tips walk at once, beside the log; known ones wait for its rows first.
    if (known().holds(ends->tips_key))
        if (auto derived = known().derive_rows(ends->tips_key, rows()))
            return {false, std::move(*derived), std::nullopt};
    std::optional<CommitSet> walked = walk(repo, *ends, newest);
    if (!walked)
        return walked_by_git(repo, newest);
    known().learn(ends->tips_key, walked_verdicts(*walked, *ends, rows()));
    return {false, std::move(*walked), std::nullopt};
}

Result<CommitSet> unpushed_commits(const std::string& repo, std::optional<uint32_t> newest) {
    // Leaving out what the remotes hold keeps the walk's order, so the unpushed ones among the
    // log's newest n commits are among the first n this walk gives.
    GitArgs args = {"rev-list", "HEAD", "--not", "--remotes"};
    if (newest)
        args.insert(args.begin() + 1, "-n" + std::to_string(*newest));
    return commit_lines(TRY(git_run(repo, args)));
}
