// code_grep over a generated 20,000-file repository, beside `git grep` with the same arguments run by
// the same runner in the same run, and beside `rg` when ripgrep is installed. The ratio is what our
// parsing and JSON cost on top of git's own search.
#include "support.hpp"

#include "browser/code.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "git/runner.hpp"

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

// 200 folders of 100 files of 40 lines; every tenth file holds the word twice: 4,000 matching lines,
// so the answer is capped at 1,000 hits as a broad search in the view would be.
bool make_repository(const fs::path& repo) {
    fs::create_directories(repo);
    for (int folder = 0; folder < 200; ++folder) {
        fs::path dir = repo / ("dir" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 100; ++file) {
            std::string text;
            for (int line = 0; line < 40; ++line) {
                bool hit = file % 10 == 0 && (line == 7 || line == 30);
                text += "int value_" + std::to_string(line) + " = compute(" +
                        std::to_string(folder * 100 + file) + (hit ? "); // needle here\n" : ");\n");
            }
            write(dir / ("file" + std::to_string(file) + ".c"), text);
        }
    }
    return shell(repo, "git init -q && git add -A && git commit -qm base");
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    fs::path root = fs::temp_directory_path() / ("tb-bench-grep-" + std::to_string(::getpid()));
    fs::create_directories(root);
    write(root / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.invalid\n");
    setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("LC_ALL", "C", 1);
    fs::path repo = root / "repo";
    if (!make_repository(repo)) {
        std::fprintf(stderr, "could not build the repository under %s\n", root.c_str());
        return 1;
    }
    std::string folder = repo.string();
    CodeGrepQuery query{"needle", false, false, false};
    // The arguments code_grep passes inside a work tree.
    const GitArgs grep_args = {
        "-c",  "core.quotepath=off", "grep", "-n", "-I", "-z",     "--no-color", "--max-count",
        "100", "--untracked",        "-i",   "-F", "-e", "needle", "--",         "."};

    auto first = code_grep(folder, query); // warms git's index and the listing cache
    std::printf("repository: 20000 files, %zu hits (more: %s)\n", first ? (*first)["hits"].size() : 0,
                first && (*first)["more"].get<bool>() ? "true" : "false");

    // Interleaved, so that a busy machine weighs on both alike.
    Interleaved times = time_interleaved(
        runs, [&] { (void)git_output(folder, grep_args); },
        [&] {
            auto result = code_grep(folder, query);
            if (result)
                (void)json_dump(*result);
        });
    Summary git_alone = summarize(times.peer);
    Summary ours = summarize(times.ours);
    print_summary("git grep alone (same arguments)", git_alone);
    print_summary("code_grep (git grep, parse, JSON)", ours);
    std::printf("ratio code_grep / git grep (p50): %.2f\n", ours.p50 / git_alone.p50);

    if (std::optional<std::string> rg = find_executable("rg")) {
        Summary ripgrep = summarize(time_runs(runs, [&] {
            run_to_exit({*rg, "-n", "-i", "-F", "-m", "100", "--no-heading", "-e", "needle", folder});
        }));
        print_summary("rg -n -i -F -m 100", ripgrep);
        std::printf("ratio code_grep / rg (p50): %.2f\n", ours.p50 / ripgrep.p50);
    } else {
        std::printf("rg not installed: no ripgrep baseline (Debian package ripgrep)\n");
    }

    std::error_code ignored;
    fs::remove_all(root, ignored);
}
