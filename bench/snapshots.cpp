// Snapshots of a 20,000-file tree: the first manual snapshot into a new store and an automatic one
// after a one-file change, each beside `git add -A && git write-tree` of the same tree with a
// throw-away index in the same run; and one snapshot into a store of 400, whose pruning and gc run
// under the store lock (also on the hook-event worker's path), beside one into a small store.
#include "support.hpp"

#include "core/time.hpp"
#include "git/runner.hpp"
#include "turns/history_commands.hpp"
#include "turns/history_state.hpp"
#include "turns/snapshot_store.hpp"
#include "turns/snapshots.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool shell(const fs::path& folder, const std::string& script) {
    return std::system(("cd '" + folder.string() + "' && " + script + " >/dev/null 2>&1").c_str()) == 0;
}

bool make_repository(const fs::path& repo) {
    fs::create_directories(repo);
    for (int folder = 0; folder < 200; ++folder) {
        fs::path dir = repo / ("dir" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 100; ++file)
            write(dir / ("file " + std::to_string(file) + ".txt"),
                  "line one of " + std::to_string(folder * 100 + file) + "\nline two\n");
    }
    return shell(repo, "git init -q && git add -A && git commit -qm base");
}

// The baseline: the whole tree into a fresh index, as a plain git user would take it; with
// `objects` (a new, empty bare repository), into a new object store too, as the first snapshot of a
// folder must.
void plain_add_and_write_tree(const std::string& repo, const fs::path& index, const fs::path& objects = {}) {
    fs::remove(index);
    GitEnv env = {{"GIT_INDEX_FILE", index.string()}};
    if (!objects.empty())
        env.insert(env.end(), {{"GIT_DIR", objects.string()}, {"GIT_WORK_TREE", repo}});
    (void)snapshot_git_run(repo, {"add", "-A"}, env);
    (void)snapshot_git_run(repo, {"write-tree"}, env);
}

// 400 automatic snapshots of the current tree, a second apart, below now.
bool fill_store(HistoryState& history, const std::string& repo, const fs::path& root) {
    auto tree = history_store_open(history, repo, false);
    if (!tree || !*tree)
        return false;
    auto seed = history_commit(history, repo, **tree, "seed", "manual");
    if (!seed || !*seed)
        return false;
    uint64_t now = static_cast<uint64_t>(now_ms());
    std::string lines;
    char name[64];
    for (int i = 0; i < 399; ++i) {
        std::snprintf(name, sizeof name, "refs/snap/%015llu-auto",
                      static_cast<unsigned long long>(now - 1000000 + static_cast<uint64_t>(i) * 1000));
        lines += std::string("create ") + name + " " + (*seed)->id + "\n";
    }
    write(root / "refs.txt", lines);
    fs::path store = history_store_path(history, repo);
    return shell(repo, "git --git-dir='" + store.string() + "' update-ref --stdin < '" +
                           (root / "refs.txt").string() + "'");
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    fs::path root = fs::temp_directory_path() / ("tb-bench-snapshots-" + std::to_string(::getpid()));
    fs::create_directories(root);
    write(root / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.invalid\n");
    setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("LC_ALL", "C", 1);
    fs::path repo_path = root / "repo";
    if (!make_repository(repo_path)) {
        std::fprintf(stderr, "could not build the repository under %s\n", root.c_str());
        return 1;
    }
    std::string repo = repo_path.string();
    fs::path throwaway = root / "throwaway-index";
    std::printf("repository: 20000 files\n");

    int store_number = 0;
    Summary first_manual = summarize(time_runs(runs, [&] {
        fs::path folder = root / ("history" + std::to_string(store_number++));
        fs::create_directories(folder);
        HistoryState history(folder);
        (void)history_snapshot_body(history, repo, "first");
    }));
    Summary plain = summarize(time_runs(runs, [&] { plain_add_and_write_tree(repo, throwaway); }));
    for (int i = 0; i < runs; ++i)
        (void)git_run(repo,
                      {"init", "-q", "--bare", (root / ("objects" + std::to_string(i) + ".git")).string()});
    int objects_number = 0;
    Summary plain_new_objects = summarize(time_runs(runs, [&] {
        plain_add_and_write_tree(repo, throwaway,
                                 root / ("objects" + std::to_string(objects_number++) + ".git"));
    }));
    print_summary("git add -A && git write-tree (fresh index)", plain);
    print_summary("the same into a new object store", plain_new_objects);
    print_summary("first manual snapshot (new store)", first_manual);
    std::printf("ratio first manual / plain (p50): %.2f\n", first_manual.p50 / plain.p50);
    std::printf("ratio first manual / plain into a new object store (p50): %.2f\n\n",
                first_manual.p50 / plain_new_objects.p50);

    fs::create_directories(root / "history-auto");
    HistoryState history(root / "history-auto");
    (void)history_snapshot_body(history, repo, "first");
    int change = 0;
    auto change_one_file = [&] {
        write(repo_path / "dir7" / "file 7.txt", "change " + std::to_string(change++) + "\n");
    };
    Summary automatic = summarize(time_runs(runs, [&] {
        change_one_file();
        auto tree = history_tree_before_prompt(history, repo);
        if (tree && *tree)
            (void)history_commit(history, repo, **tree, "Before: a prompt", "auto");
    }));
    Summary tree_snapshot = summarize(time_runs(runs, [&] {
        change_one_file();
        (void)write_tree_snapshot(repo);
    }));
    Summary plain_again = summarize(time_runs(runs, [&] {
        change_one_file();
        plain_add_and_write_tree(repo, throwaway);
    }));
    print_summary("git add -A && git write-tree (fresh index)", plain_again);
    print_summary("automatic snapshot after one change", automatic);
    print_summary("write_tree_snapshot after one change", tree_snapshot);
    std::printf("ratio automatic / plain (p50): %.2f\n", automatic.p50 / plain_again.p50);
    std::printf("ratio write_tree_snapshot / plain (p50): %.2f\n\n", tree_snapshot.p50 / plain_again.p50);

    fs::create_directories(root / "history-400");
    HistoryState full(root / "history-400");
    if (!fill_store(full, repo, root)) {
        std::fprintf(stderr, "could not fill the store of 400\n");
        return 1;
    }
    // Every snapshot into the full store pushes the 401st out: one ref pruned, then gc. The first gc
    // packs the store's loose objects; later ones repack what is packed.
    auto into_full = [&] {
        change_one_file();
        auto tree = history_tree_before_prompt(full, repo);
        if (tree && *tree)
            (void)history_commit(full, repo, **tree, "Before: a prompt", "auto");
    };
    Summary first_prune = summarize(time_runs(1, into_full));
    Summary later_prunes = summarize(time_runs(runs, into_full));
    print_summary("automatic snapshot, small store", automatic);
    print_summary("store of 400, first prune + gc", first_prune);
    print_summary("store of 400, later prune + gc", later_prunes);
    std::printf("ratio store of 400 (later) / small store (p50): %.2f\n", later_prunes.p50 / automatic.p50);

    std::error_code ignored;
    fs::remove_all(root, ignored);
}
