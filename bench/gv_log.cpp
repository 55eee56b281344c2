// gv_log with limit 2000 on a repository of 100,000 commits (made with git fast-import, the newest
// 1,000 not on the remote-tracking branch), beside `git log` of the same 2,000 rows in the same format
// run by the same runner in the same run: the ratio is what the pushed flags, the parsing and the JSON
// cost on top of git's own walk. Then the work panel's log of 30 commits (`git_log_read`) beside
// `git log -n30` in the commit log format, with the remote-tracking branch (still, moved before each
// read, or HEAD moved by a new commit before each read) and without any.
#include "support.hpp"

#include "core/json.hpp"
#include "git/history_log.hpp"
#include "git/log.hpp"
#include "git/runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int commits = 100000;
constexpr int unpushed = 1000;

bool shell(const fs::path& folder, const std::string& script) {
    return std::system(("cd '" + folder.string() + "' && " + script + " >/dev/null 2>&1").c_str()) == 0;
}

// Each commit changes one of 100 files; a remote-tracking branch holds all but the newest 1,000.
bool make_repository(const fs::path& repo) {
    fs::create_directories(repo);
    std::string stream = "awk 'BEGIN { for (i = 1; i <= " + std::to_string(commits) +
                         "; i++) printf \"commit refs/heads/main\\ncommitter Bench <b@example.invalid> %d "
                         "+0000\\ndata <<EOF\\nchange %d of the history\\nEOF\\nM 644 inline f%d.txt\\ndata "
                         "<<EOF\\n%d\\nEOF\\n\", 1500000000 + i * 60, i, i % 100, i }'";
    return shell(repo, "git init -q -b main && " + stream +
                           " | MALLOC_TOP_PAD_=67108864 git fast-import --quiet && git reset -q --hard && " +
                           "git remote add origin ../nowhere.git && git update-ref refs/remotes/origin/main "
                           "HEAD~" +
                           std::to_string(unpushed));
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    fs::path root = fs::temp_directory_path() / ("tb-bench-gvlog-" + std::to_string(::getpid()));
    fs::path repo = root / "repo";
    fs::create_directories(root);
    std::ofstream(root / "gitconfig") << "[user]\n\tname = Bench\n\temail = bench@example.invalid\n";
    setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("LC_ALL", "C", 1);
    if (!make_repository(repo)) {
        std::fprintf(stderr, "could not build the repository under %s\n", root.c_str());
        return 1;
    }

    LogQuery query;
    query.limit = log_page_max;
    const GitArgs log_args = {
        "log", "--date-order", std::string(log_row_format), "-n2000", "--branches", "--remotes", "HEAD"};
    (void)git_run(repo, log_args); // warm the object store
    size_t rows = 0;
    Summary plain = summarize(time_runs(runs, [&] { (void)git_run(repo, log_args); }));
    Summary viewer = summarize(time_runs(runs, [&] {
        Json list = Json::array();
        for (const LogRow& row : gv_log_read(repo, query).value_or(std::vector<LogRow>{}))
            list.push_back(log_row_to_value(row));
        rows = list.size();
        (void)json_dump(list);
    }));
    std::printf("commits: %d, rows per page: %zu\n", commits, rows);
    print_summary("git log -n2000, same format", plain);
    print_summary("gv_log limit 2000 (rows, pushed flags)", viewer);
    std::printf("ratio gv_log / git log (p50): %.2f\n", viewer.p50 / plain.p50);

    // The work panel's 30 rows, as the command answers them. `before_each` runs untimed before each
    // pair of runs.
    auto short_log = [&](const char* layout, const std::function<void(int)>& before_each = {}) {
        const GitArgs args = {"log", "-n30", std::string(commit_log_format)};
        Interleaved times;
        for (int i = 0; i < runs * 6; ++i) {
            if (before_each)
                before_each(i);
            Interleaved once = time_interleaved(
                1, [&] { (void)git_run(repo, args); },
                [&] {
                    Json list = Json::array();
                    for (const CommitEntry& entry :
                         git_log_read(repo, 30).value_or(std::vector<CommitEntry>{}))
                        list.push_back(commit_to_value(entry));
                    (void)json_dump(list);
                });
            times.peer.push_back(once.peer[0]);
            times.ours.push_back(once.ours[0]);
        }
        Summary git_alone = summarize(times.peer);
        Summary ours = summarize(times.ours);
        std::printf("\n%s\n", layout);
        print_summary("git log -n30, same format", git_alone);
        print_summary("git_log 30 rows (pushed flags, JSON)", ours);
        std::printf("ratio git_log / git log -n30 (p50): %.2f\n", ours.p50 / git_alone.p50);
    };
    short_log("30 rows, the newest 1,000 commits not on the remote-tracking branch:");
    short_log("the same, the remote-tracking branch moved before each read (no walk to reuse):", [&](int i) {
        shell(repo, "git update-ref refs/remotes/origin/main HEAD~" + std::to_string(unpushed + i));
    });
    shell(repo, "git update-ref refs/remotes/origin/main HEAD~" + std::to_string(unpushed));
    short_log("the same, a new commit on HEAD before each read:",
              [&](int) { shell(repo, "git commit -q --allow-empty -m 'one more'"); });
    shell(repo, "git update-ref refs/remotes/origin/main HEAD~" + std::to_string(unpushed));
    shell(repo, "git commit-graph write --reachable");
    short_log("the same with the commit-graph file that `git gc` writes:");
    shell(repo, "rm -f .git/objects/info/commit-graph && git update-ref refs/remotes/origin/main HEAD~3");
    short_log("30 rows, the newest 3 commits not on the remote-tracking branch:");
    shell(repo, "git update-ref -d refs/remotes/origin/main");
    short_log("30 rows, no remote-tracking branch (every commit unpushed):");

    std::error_code ignored;
    fs::remove_all(root, ignored);
}
