// git_repos over 300 repositories (with decoy repositories under node_modules that the walk must
// skip), beside the same `git status` of each repository run one after another in the same run: the
// ratio shows what the bounded parallel scan gains back of its four git runs per repository.
#include "support.hpp"

#include "core/json.hpp"
#include "git/find_repos.hpp"
#include "git/repo_list.hpp"
#include "git/runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 30 groups of 10 make the 300 repositories to be found. The decoys come to 130: 100 directly
// under the workspace and one in each group.
constexpr int groups = 30;
constexpr int per_group = 10;
constexpr int decoys = 100;

// True only when the shell exits with 0, so in a chain joined by `&&` the first failing command
// makes the whole script count as failed.
bool shell(const std::string& script) { return std::system((script + " >/dev/null 2>&1").c_str()) == 0; }

// One template repository with a commit and a few changes, copied 300 times.
bool make_workspace(const fs::path& root, const fs::path& workspace) {
    // The model lies beside the workspace, not in it. Inside, the walk would find it as a 301st
    // repository.
    fs::path model = root / "model";
    fs::create_directories(model);
    for (int i = 0; i < 20; ++i)
        std::ofstream(model / ("file" + std::to_string(i) + ".txt")) << "line " << i << "\n";
    // The commit needs the user name and email from the benchmark's gitconfig, so main sets the
    // git environment first. Afterwards every copy has one changed tracked file, file1.txt, and
    // one untracked file, new.txt.
    if (!shell("cd '" + model.string() +
               "' && git init -q && git add -A && git commit -qm base && echo x >> "
               "file1.txt && echo new > new.txt"))
        return false;
    for (int g = 0; g < groups; ++g) {
        fs::path group = workspace / ("group" + std::to_string(g));
        fs::create_directories(group / "node_modules");
        // The recursive copy takes the `.git` folder along, so each copy is a repository of its
        // own and needs no git run to set up.
        for (int r = 0; r < per_group; ++r)
            fs::copy(model, group / ("repo" + std::to_string(r)), fs::copy_options::recursive);
        fs::copy(model, group / "node_modules" / "dep", fs::copy_options::recursive);
    }
    fs::create_directories(workspace / "node_modules");
    for (int d = 0; d < decoys; ++d)
        fs::copy(model, workspace / "node_modules" / ("pkg" + std::to_string(d)),
                 fs::copy_options::recursive);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    fs::path root = fs::temp_directory_path() / ("tb-bench-repos-" + std::to_string(::getpid()));
    fs::path workspace = root / "W";
    fs::create_directories(workspace);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // first git run reads it.
    std::ofstream(root / "gitconfig") << "[user]\n\tname = Bench\n\temail = bench@example.invalid\n";
    setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("LC_ALL", "C", 1);
    if (!make_workspace(root, workspace)) {
        std::fprintf(stderr, "could not build the workspace under %s\n", root.c_str());
        return 1;
    }
    // Both the search here and the timed scan start from this one root.
    std::vector<std::string> roots = {workspace.string()};
    std::vector<std::string> repos = find_git_repos(roots);
    std::printf("repositories found: %zu (of %d, decoys under node_modules skipped)\n", repos.size(),
                groups * per_group);

    const GitArgs status_args = {"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=normal"};
    // Copying gave the files new times and inodes, so the stat data in each copied index is out of
    // date. The first status has to read the files again and can store fresh data, a cost that
    // would otherwise fall on the first timed run.
    for (const std::string& repo : repos) // warm every index
        (void)git_run(repo, status_args);
    // One sample is a status of all the repositories, about 300 git runs, over a list found
    // beforehand.
    Summary serial = summarize(time_runs(runs, [&] {
        for (const std::string& repo : repos)
            (void)git_run(repo, status_args);
    }));
    // One sample starts from the roots instead of the finished list, and includes turning the rows
    // into JSON text.
    Summary scan = summarize(time_runs(runs, [&] {
        Json rows = Json::array();
        for (const RepoStatus& row : git_repos_scan(roots))
            rows.push_back(repo_status_to_value(row));
        (void)json_dump(rows);
    }));
    print_summary("git status x300, one after another", serial);
    print_summary("git_repos (4 git runs each, 8 at once)", scan);
    // Below 1 the scan is faster: 600 ms against 1200 ms gives 0.50.
    std::printf("ratio git_repos / serial git status (p50): %.2f\n", scan.p50 / serial.p50);

    // With an error code the removal does not throw, so a failed cleanup cannot spoil a finished
    // run.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
