// The work panel's log of 3 commits (`git_log_read`, pushed flags included) on a repository whose
// packed-refs holds many tags, beside what git itself takes for the same in the same run through
// the same runner: `git log -n3` in the commit log format, then `rev-list -n3 HEAD --not --remotes`
// for the marks. 900 KB of tags (read by the ref reader), then 200 MB (past what it reads itself:
// git answers). The peak memory of this process is printed after each.
#include "support.hpp"

#include "git/log.hpp"
#include "git/runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool shell(const fs::path& folder, const std::string& script) {
    return std::system(("cd '" + folder.string() + "' && " + script + " >/dev/null 2>&1").c_str()) == 0;
}

// Three commits, the older two on origin/main; branches and remote refs packed, then `tags` tags
// behind them, sorted as git writes them.
bool make_repository(const fs::path& repo, long tags) {
    fs::create_directories(repo);
    return shell(repo, "git init -q --bare ../origin.git && git init -q -b main && "
                       "git remote add origin ../origin.git && git commit -q --allow-empty -m one && "
                       "git commit -q --allow-empty -m two && git push -q -u origin main && "
                       "git commit -q --allow-empty -m three && git pack-refs --all && "
                       "awk -v h=$(git rev-parse HEAD) 'BEGIN { for (i = 0; i < " +
                           std::to_string(tags) +
                           "; i++) printf \"%s refs/tags/t%09d\\n\", h, i >> \".git/packed-refs\" }'");
}

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void measure(const fs::path& root, const char* layout, long tags, int runs) {
    fs::path repo = root / std::to_string(tags) / "repo";
    if (!make_repository(repo, tags)) {
        std::fprintf(stderr, "could not build the repository under %s\n", repo.c_str());
        std::exit(1);
    }
    const GitArgs args = {"log", "-n3", std::string(commit_log_format)};
    const GitArgs marks = {"rev-list", "-n3", "HEAD", "--not", "--remotes"};
    size_t unpushed = 0;
    Interleaved times = time_interleaved(
        runs,
        [&] {
            (void)git_run(repo, args);
            (void)git_run(repo, marks);
        },
        [&] {
            unpushed = 0;
            for (const CommitEntry& entry : git_log_read(repo, 3).value_or(std::vector<CommitEntry>{}))
                unpushed += entry.pushed ? 0 : 1;
        });
    std::printf("\n%s: packed-refs %.1f MB\n", layout,
                static_cast<double>(fs::file_size(repo / ".git" / "packed-refs")) / 1e6);
    Summary git_alone = summarize(times.peer);
    Summary ours = summarize(times.ours);
    print_summary("git log -n3 then rev-list -n3 HEAD --not --remotes", git_alone);
    print_summary("git_log 3 rows (pushed flags)", ours);
    std::printf("unpushed rows: %zu (1 expected)\n", unpushed);
    std::printf("ratio git_log / git's two runs (p50): %.2f\n", ours.p50 / git_alone.p50);
    std::printf("peak memory of this process so far: %.0f MiB\n", peak_mib());
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    fs::path root = fs::temp_directory_path() / ("tb-bench-logrefs-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::ofstream(root / "gitconfig") << "[user]\n\tname = Bench\n\temail = bench@example.invalid\n";
    setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("LC_ALL", "C", 1);
    measure(root, "900 KB of tags", 14000, runs);
    measure(root, "200 MB of tags", 3'200'000, runs);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
