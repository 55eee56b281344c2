// docs_search_body over 2,000 Markdown files of 1 MiB each, beside `grep -rFic` of the same query
// over the same folder, each run once after the files were written (so both read from the page
// cache). The search stops opening files after its 2.5 s budget; the figures say whether it did.
#include "support.hpp"

#include "browser/doc_search.hpp"
#include "core/process.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int file_count = 2000;
constexpr size_t file_size = 1024 * 1024;
const std::string query = "Tallowbrook";

// Lines of words from a small vocabulary; every 50th file holds the query on a few lines.
std::string document(int index, std::mt19937& random) {
    static const char* words[] = {"the",  "session",  "repository", "commit", "prompt", "markdown", "Folder",
                                  "turn", "snapshot", "café",       "Über",   "panel",  "search",   "docs"};
    std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
    std::string text;
    text.reserve(file_size + 200);
    int line = 0;
    while (text.size() < file_size) {
        for (int word = 0; word < 12; ++word) {
            text += words[pick(random)];
            text += ' ';
        }
        if (index % 50 == 0 && ++line % 997 == 0)
            text += query;
        text += '\n';
    }
    text.resize(file_size);
    return text;
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main() {
    fs::path root = fs::temp_directory_path() / ("tb-bench-docs-" + std::to_string(::getpid()));
    std::mt19937 random(7);
    for (int i = 0; i < file_count; ++i) {
        fs::path folder = root / ("part" + std::to_string(i / 100));
        fs::create_directories(folder);
        std::ofstream(folder / ("doc" + std::to_string(i) + ".md"), std::ios::binary) << document(i, random);
    }
    std::printf("documents: %d of %zu bytes under %s\n", file_count, file_size, root.c_str());

    auto started = std::chrono::steady_clock::now();
    TimedRun grep =
        run_with_timeout(find_executable("grep").value_or("grep"), {"-rFic", query, root.string()}, 600);
    double grep_ms = elapsed_ms(started);

    std::vector<DocRootEntry> roots = {{root.string(), {"bench"}, {}, {}, true, false}};
    started = std::chrono::steady_clock::now();
    DocSearchResult result = docs_search_body(roots, query, 60);
    double search_ms = elapsed_ms(started);

    std::printf("grep -rFic (one thread)          %9.1f ms%s\n", grep_ms, grep.ok ? "" : " (grep failed)");
    std::printf("docs_search_body (%u threads max) %9.1f ms: %llu files read, %zu matching, truncated %s\n",
                8U, search_ms, static_cast<unsigned long long>(result.searched), result.files.size(),
                result.truncated ? "true" : "false");
    std::printf("ratio docs_search_body / grep: %.2f\n", search_ms / grep_ms);

    std::error_code ignored;
    fs::remove_all(root, ignored);
}
