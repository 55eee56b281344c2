// The usage tally over a generated corpus of Claude Code transcripts (~1 GB, 2,000 files, some
// lines of several MB), made in a temporary folder and removed at the end:
//   1. a cold tally (empty cache) in MB/s, beside `cat` of the same files to /dev/null (the read floor);
//   2. a rescan with nothing changed;
//   3. a rescan after one line was appended to one transcript (the changes are saved);
//   4. the same two through the rescan worker, which looks only where the system saw a change.
// Usage: bench_usage_scan [files] [mean KiB per file] [small]
// "small" makes each transcript a few short records (~2 KB), for the runs at many transcripts
// (2,000 / 10,000 / 40,000), where the walk over unchanged files is what counts.
#include "support.hpp"
#include "transcript_corpus.hpp"

#include "core/events.hpp"
#include "core/json.hpp"
#include "transcripts/usage_cache.hpp"
#include "transcripts/usage_tally.hpp"
#include "transcripts/usage_worker.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    int file_count = argc > 1 ? std::atoi(argv[1]) : 2000;
    size_t mean_kib = argc > 2 ? static_cast<size_t>(std::atoll(argv[2])) : 280;
    bool small = argc > 3 && std::string(argv[3]) == "small";

    TranscriptCorpus corpus = make_transcript_corpus("tb-usage-bench", file_count, mean_kib, small);
    fs::path root = corpus.root;
    fs::path projects = corpus.projects;
    const std::vector<std::string>& paths = corpus.paths;
    uint64_t total_bytes = corpus.total_bytes;
    double megabytes = static_cast<double>(total_bytes) / 1e6;
    std::printf("corpus: %d files, %.1f MB\n\n", file_count, megabytes);

    // Each figure is the median of three runs; the page cache holds the files for every reader.
    auto cat_all = [&] {
        for (size_t at = 0; at < paths.size(); at += 500) {
            std::vector<std::string> cat = {"/bin/cat"};
            cat.insert(cat.end(), paths.begin() + at, paths.begin() + std::min(paths.size(), at + 500));
            run_to_exit(cat);
        }
    };
    cat_all();
    double cat_seconds = summarize(time_runs(3, cat_all)).p50 / 1e6;
    double read_seconds = summarize(time_runs(3,
                                              [&] {
                                                  std::vector<char> buffer(1 << 20);
                                                  for (const auto& path : paths) {
                                                      int fd = ::open(path.c_str(), O_RDONLY);
                                                      while (::read(fd, buffer.data(), buffer.size()) > 0) {
                                                      }
                                                      ::close(fd);
                                                  }
                                              }))
                              .p50 /
                          1e6;

    UsageState usage;
    usage.path = root / "usage-cache.json";
    bool changed = false;
    double tally_seconds = 0;
    tally_seconds = summarize(time_runs(3,
                                        [&] {
                                            {
                                                std::lock_guard guard(usage.lock);
                                                usage.cache = Cache{};
                                            }
                                            changed = usage_scan(usage, projects);
                                        }))
                        .p50 /
                    1e6;
    uint64_t messages = 0;
    for (const auto& [path, state] : usage.cache.files)
        messages += state.messages;

    std::printf("cat to /dev/null (read floor)          %8.3f s  %8.0f MB/s\n", cat_seconds,
                megabytes / cat_seconds);
    std::printf("read() loop, 1 MiB buffer, no parsing  %8.3f s  %8.0f MB/s\n", read_seconds,
                megabytes / read_seconds);
    std::printf("cold tally (empty cache)               %8.3f s  %8.0f MB/s  (%.2fx the time of cat)\n",
                tally_seconds, megabytes / tally_seconds, tally_seconds / cat_seconds);
    std::printf("  changed=%s, %zu files, %llu messages, cache file %.1f MB\n", changed ? "true" : "false",
                usage.cache.files.size(), static_cast<unsigned long long>(messages),
                static_cast<double>(fs::file_size(usage.path)) / 1e6);

    Summary unchanged = summarize(time_runs(20, [&] { usage_scan(usage, projects); }));
    print_summary("rescan, nothing changed", unchanged);

    const std::string extra =
        R"({"type":"assistant","timestamp":"2026-12-15T20:00:00Z","message":{"id":"msg_new","model":"claude-haiku-4-5",)"
        R"("usage":{"input_tokens":10,"output_tokens":5}}})"
        "\n";
    int appended = 0;
    Summary one_line = summarize(time_runs(20, [&] {
        std::ofstream(paths[static_cast<size_t>(appended++) % paths.size()], std::ios::app) << extra;
        usage_scan(usage, projects);
    }));
    print_summary("rescan after one appended line", one_line);
    print_summary("  of which: writing the cache text",
                  summarize(time_runs(20, [&] { (void)usage_cache_text(usage.cache); })));
    print_summary("  of which: saving the cache file",
                  summarize(time_runs(20, [&] { usage_cache_save(usage.path, usage.cache); })));

    // The rescan worker, as a Stop runs it: a request, then the scan and its save.
    struct Quiet : Emitter {
        void emit(std::string_view, const Json&) override {}
    };
    auto worker_state = std::make_shared<UsageState>();
    worker_state->path = root / "worker-cache.json";
    auto worker = UsageRescanWorker::start(worker_state, std::make_shared<Quiet>(), projects);
    if (!worker)
        return 1;
    (*worker)->wait_idle();
    print_summary("worker: Stop, nothing changed", summarize(time_runs(20, [&] {
                      (*worker)->request();
                      (*worker)->wait_idle();
                  })));
    print_summary("worker: Stop after one appended line", summarize(time_runs(20, [&] {
                      std::ofstream(paths[static_cast<size_t>(appended++) % paths.size()], std::ios::app)
                          << extra;
                      (*worker)->request();
                      (*worker)->wait_idle();
                  })));
    worker->reset();

    std::error_code ec;
    if (!std::getenv("TB_BENCH_KEEP"))
        fs::remove_all(root, ec);
}
