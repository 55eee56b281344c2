// work_status on a repository of 20,000 files with 1,000 changed, beside `git status` alone run by
// the same runner in the same run: the ratio is what our parsing, the remote and operation checks
// and the JSON cost on top of git's own time.
#include "support.hpp"

#include "core/json.hpp"
#include "git/runner.hpp"
#include "git/status.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is flushed before a
    // later git command reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool shell(const fs::path& folder, const std::string& script) {
    // The redirect binds to the last command of the chain only; the exit status is 0 only if every
    // step joined by && succeeded.
    return std::system(("cd '" + folder.string() + "' && " + script + " >/dev/null 2>&1").c_str()) == 0;
}

// 200 folders of 100 files; then 700 files changed, 150 changed and staged, 150 new and untracked.
bool make_repository(const fs::path& repo) {
    fs::create_directories(repo);
    for (int folder = 0; folder < 200; ++folder) {
        fs::path dir = repo / ("dir" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 100; ++file)
            write(dir / ("file " + std::to_string(file) + ".txt"),
                  "line one of " + std::to_string(folder * 100 + file) + "\nline two\n");
    }
    // The commit takes its name and email from the gitconfig that main puts in GIT_CONFIG_GLOBAL,
    // so that must be set first.
    if (!shell(repo, "git init -q && git add -A && git commit -qm base"))
        return false;
    // No file is hit twice: i = 0 to 799 covers files 0 to 3 in all 200 folders, and i = 800 to
    // 849 covers file 4 in dir0 to dir49. So i = 845 changes "dir45/file 4.txt".
    for (int i = 0; i < 850; ++i)
        write(repo / ("dir" + std::to_string(i % 200)) / ("file " + std::to_string(i / 200) + ".txt"),
              "changed\n");
    // dir0 to dir29 hold five changed files each, so this stages 30 * 5 = 150 and leaves 700
    // unstaged.
    if (!shell(repo,
               "git add dir0 dir1 dir2 dir3 dir4 dir5 dir6 dir7 dir8 dir9 dir10 dir11 dir12 dir13 dir14 "
               "dir15 dir16 dir17 dir18 dir19 dir20 dir21 dir22 dir23 dir24 dir25 dir26 dir27 dir28 dir29"))
        return false;
    // Must come after the last git add, or those in dir0 to dir29 would be staged instead of
    // untracked.
    for (int i = 0; i < 150; ++i)
        write(repo / ("dir" + std::to_string(i % 200)) / ("new " + std::to_string(i) + ".txt"), "new\n");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    fs::path root = fs::temp_directory_path() / ("tb-bench-status-" + std::to_string(::getpid()));
    fs::create_directories(root);
    write(root / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.invalid\n");
    // Child processes inherit these settings, which keep the user's and the system's git
    // configuration out of the figures.
    setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("LC_ALL", "C", 1);
    fs::path repo = root / "repo";
    if (!make_repository(repo)) {
        std::fprintf(stderr, "could not build the repository under %s\n", root.c_str());
        return 1;
    }
    std::string folder = repo.string();
    const GitArgs status_args = {"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all"};

    std::string sample = git_run(folder, status_args).value_or(""); // also warms git's index cache
    WorkStatus parsed;
    work_status_parse(sample, parsed);
    std::printf("repository: 20000 files, %zu status entries\n", parsed.files.size());

    Summary git_alone = summarize(time_runs(runs, [&] { (void)git_run(folder, status_args); }));
    // Works on the saved sample, so no git process is in this figure.
    Summary parse_only = summarize(time_runs(runs, [&] {
        WorkStatus status;
        work_status_parse(sample, status);
        (void)json_dump(work_status_to_value(status));
    }));
    Summary whole = summarize(time_runs(runs, [&] {
        auto status = work_status_read(folder);
        if (status)
            (void)json_dump(work_status_to_value(*status));
    }));
    print_summary("git status --porcelain=v2 -z alone", git_alone);
    print_summary("parse + JSON of that output", parse_only);
    print_summary("work_status (3 git runs, parse, JSON)", whole);
    // Both medians share a unit, so it cancels: 1.25 would mean a quarter more time than git
    // alone.
    std::printf("ratio work_status / git status (p50): %.2f\n", whole.p50 / git_alone.p50);

    std::error_code ignored;
    // With the error_code overload a failed removal does not throw.
    fs::remove_all(root, ignored);
}
