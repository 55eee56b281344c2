// Transcript search over a generated corpus of Claude Code transcripts (~1 GB, 2,000 files, some
// lines of several MB; the usage benchmark's corpus), beside `LC_ALL=C grep -F -i -c` of the same
// files in the same run: a word that occurs nowhere, so every line of every file is read; then a
// common word, answered from the newest sessions alone (each of them read whole for its count of
// matching messages), beside `grep -F -i -l` of the word over every file.
// Usage: bench_transcript_search [files] [mean KiB per file]
#include "support.hpp"
#include "transcript_corpus.hpp"

#include "transcripts/search.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    int file_count = argc > 1 ? std::atoi(argv[1]) : 2000;
    size_t mean_kib = argc > 2 ? static_cast<size_t>(std::atoll(argv[2])) : 280;
    TranscriptCorpus corpus = make_transcript_corpus("tb-search-bench", file_count, mean_kib);
    double megabytes = static_cast<double>(corpus.total_bytes) / 1e6;
    std::printf("corpus: %d files, %.1f MB\n\n", file_count, megabytes);

    const std::string absent = "quixotically";
    setenv("LC_ALL", "C", 1);
    std::vector<std::string> grep = {"/usr/bin/grep", "-F", "-i", "-c", absent};
    grep.insert(grep.end(), corpus.paths.begin(), corpus.paths.end());
    run_to_exit(grep); // warm the page cache

    // Each figure is the median of three runs.
    double grep_seconds = summarize(time_runs(3, [&] { run_to_exit(grep); })).p50 / 1e6;
    size_t rows = 0;
    double search_seconds =
        summarize(time_runs(3, [&] { rows = transcript_search_body(corpus.projects, absent, 60).size(); }))
            .p50 /
        1e6;
    std::printf("grep -F -i -c, LC_ALL=C (baseline)     %8.3f s  %8.0f MB/s\n", grep_seconds,
                megabytes / grep_seconds);
    std::printf(
        "transcript_search, no match            %8.3f s  %8.0f MB/s  (%.2fx the time of grep, %zu rows)\n",
        search_seconds, megabytes / search_seconds, search_seconds / grep_seconds, rows);

    std::vector<std::string> grep_list = {"/usr/bin/grep", "-F", "-i", "-l", "Session"};
    grep_list.insert(grep_list.end(), corpus.paths.begin(), corpus.paths.end());
    Summary listed = summarize(time_runs(9, [&] { run_to_exit(grep_list); }));
    Summary common = summarize(
        time_runs(9, [&] { rows = transcript_search_body(corpus.projects, "Session", 60).size(); }));
    print_summary("grep -F -i -l \"Session\" (baseline)", listed);
    print_summary("transcript_search \"Session\", 60 rows", common);
    std::printf("  %zu rows; ratio search / grep -l (p50): %.2f\n", rows, common.p50 / listed.p50);

    std::error_code ec;
    if (!std::getenv("TB_BENCH_KEEP"))
        fs::remove_all(corpus.root, ec);
}
