/*
 * Builds the rows of a repository list. The folders found under the given roots are shared out
 * among a few threads, and each folder is asked in turn for its status, its remotes and its last
 * commit. A failed status run ends the row early with the error text, while a failure in the later
 * steps only leaves their fields at the defaults. The threads share a counter and the row vector,
 * which has its full size before they start, so each row is written by one thread and needs no
 * lock. Turning a row into JSON is a separate step.
 */
#include "git/repo_list.hpp"

#include "core/applog.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"
#include "git/find_repos.hpp"
#include "git/log.hpp"
#include "git/runner.hpp"
#include "git/status.hpp"

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

// Each entry's file is looked up on disk only for the first ones: the count stays exact.
constexpr size_t looked_up_entries = 400;
constexpr size_t scan_threads = 8;

// Trailing slashes are dropped first, so "/srv/app//" gives "app". For "/" nothing is left after
// the slash, and the path itself is returned.
std::string last_component(const std::string& path) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    size_t slash = trimmed.rfind('/');
    std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    return name.empty() || name == "/" ? path : utf8_lossy(name);
}

std::optional<uint64_t> modified_ms(const std::string& repo, const std::string& file) {
    struct stat info {};
    std::string path = repo.ends_with('/') ? repo + file : repo + "/" + file;
    // A deleted file is still a status entry but has no time to read, and a time before 1970 would
    // wrap round in the unsigned result.
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000 +
           static_cast<uint64_t>(info.st_mtim.tv_nsec) / 1000000;
}

std::optional<CommitEntry> last_commit(const std::string& repo) {
    auto entries = git_log_read(repo, 1);
    if (!entries || entries->empty())
        return std::nullopt;
    return entries->front();
}

// Runs `body(i)` for every i below `count` on at most `limit` threads of its own, joined before it
// returns; a thread that cannot start leaves its share to the others and to the calling thread.
template <typename Body>
void for_each_bounded(size_t count, size_t limit, const Body& body) {
    // Each increment hands out one index, so a slow repository holds up a single thread while the
    // others go on.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < count; i = next++)
            body(i);
    };
    std::vector<Thread> threads;
    // Counting from 1 leaves a share for the calling thread: 20 folders with a limit of 8 start
    // seven threads.
    for (size_t t = 1; t < std::min(count, limit); ++t) {
        auto started = start_thread("git-scan", work);
        if (!started)
            break;
        threads.push_back(std::move(*started));
    }
    work();
    // The threads use this function's locals by reference, so they must end before it returns.
    for (Thread& thread : threads)
        thread.join();
}

} // namespace

RepoStatus folder_git_status(const std::string& path) {
    RepoStatus repo;
    repo.path = path;
    repo.name = last_component(path);
    auto output = git_run(path, {"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=normal"});
    if (!output) {
        repo.error = output.error();
        return repo;
    }
    WorkStatus status;
    work_status_parse(*output, status);
    repo.branch = status.branch;
    repo.detached = status.detached;
    repo.upstream = status.upstream;
    repo.ahead = status.ahead;
    repo.behind = status.behind;
    repo.changes = static_cast<uint32_t>(status.files.size());
    for (size_t i = 0; i < status.files.size() && i < looked_up_entries; ++i)
        if (auto ms = modified_ms(path, status.files[i].path))
            repo.last_change_ms = std::max(repo.last_change_ms, *ms);
    // git prints one remote name per line, so blank output means there is none; a failed run
    // counts as none too.
    auto remotes = git_run(path, {"remote"});
    repo.has_remote = remotes && !trim_white_space(*remotes).empty();
    repo.last_commit = last_commit(path);
    if (repo.last_commit)
        repo.last_change_ms = std::max(repo.last_change_ms, repo.last_commit->time_ms);
    return repo;
}

std::vector<RepoStatus> git_repos_scan(const std::vector<std::string>& roots) {
    std::vector<std::string> folders = find_git_repos(roots);
    std::vector<RepoStatus> rows(folders.size());
    for_each_bounded(folders.size(), scan_threads,
                     [&](size_t i) { rows[i] = folder_git_status(folders[i]); });
    return rows;
}

// An absent optional becomes null, so every key is present in each row.
Json repo_status_to_value(const RepoStatus& status) {
    Json value = Json::object();
    value["path"] = status.path;
    value["name"] = status.name;
    value["branch"] = status.branch;
    value["detached"] = status.detached;
    value["upstream"] = status.upstream ? Json(*status.upstream) : Json(nullptr);
    value["ahead"] = status.ahead;
    value["behind"] = status.behind;
    value["changes"] = status.changes;
    value["last_commit"] = status.last_commit ? commit_to_value(*status.last_commit) : Json(nullptr);
    value["last_change_ms"] = status.last_change_ms;
    value["has_remote"] = status.has_remote;
    value["error"] = status.error ? Json(*status.error) : Json(nullptr);
    return value;
}
