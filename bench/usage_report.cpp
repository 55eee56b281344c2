// The usage report over a generated corpus (~300 MB in 500 transcripts, some lines of several MB, the
// sessions spread over the last four weeks) beside ccusage 18.0.11 on the same HOME, in one run:
//   1. a cold `usage_report {"days":30}` (no cache file: the rescan worker reads everything) beside
//      `ccusage daily --json --offline`;
//   2. a warm report (nothing changed) beside ccusage's rerun (it keeps no cache);
//   3. `cat` of the files to /dev/null, the read floor.
// Usage: bench_usage_report [files] [mean KiB per file] [small]
// "small" makes each transcript a few short records (~2 KB) and leaves ccusage out: the run at 40,000
// transcripts, where the warm report over the whole cache is what counts, over 1 day (what the
// page asks on every "usage-update") and 30 days (the Usage pane; every session lies inside).
#include "support.hpp"
#include "transcript_corpus.hpp"

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/time.hpp"
#include "transcripts/usage_report.hpp"
#include "transcripts/usage_worker.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Quiet : Emitter {
    void emit(std::string_view, const Json&) override {}
};

// A cold report: a new worker with no cache file makes the first scan; the report waits for it.
// The time from the worker's start to the answer, in microseconds; the worker is handed back, so
// that its save to disk after the answer and its end are not counted.
double cold_report(const fs::path& data, const fs::path& projects, size_t& answer,
                   std::shared_ptr<UsageRescanWorker>& kept) {
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::create_directories(data);
    auto usage = std::make_shared<UsageState>();
    usage->path = data / "usage-cache.json";
    auto started = std::chrono::steady_clock::now();
    auto worker = UsageRescanWorker::start(usage, std::make_shared<Quiet>(), projects);
    if (!worker)
        std::exit(1);
    answer = usage_report_body(**worker, *usage, 30)->size();
    auto took = std::chrono::steady_clock::now() - started;
    kept = std::move(*worker);
    return std::chrono::duration<double, std::micro>(took).count();
}

// ccusage's daily report on `home`; false when it failed.
bool run_ccusage(const std::vector<std::string>& argv, const fs::path& home) {
    SpawnOptions options;
    options.argv = argv;
    options.env = current_environment();
    env_set(*options.env, "HOME", home.string());
    env_set(*options.env, "CLAUDE_CONFIG_DIR", (home / ".claude").string());
    env_set(*options.env, "NO_COLOR", "1");
    options.capture_stdout = true;
    auto child = spawn_process(options);
    if (!child)
        return false;
    char buffer[65536];
    while (::read(child->stdout_fd, buffer, sizeof buffer) > 0) {
    }
    ::close(child->stdout_fd);
    return wait_process(child->pid).success();
}

} // namespace

int main(int argc, char** argv) {
    int file_count = argc > 1 ? std::atoi(argv[1]) : 500;
    size_t mean_kib = argc > 2 ? static_cast<size_t>(std::atoll(argv[2])) : 400;
    bool small = argc > 3 && std::string(argv[3]) == "small";
    constexpr int64_t day_ms = 86'400'000;

    TranscriptCorpus corpus =
        make_transcript_corpus("tb-usage-report-bench", file_count, mean_kib, small, now_ms() - 27 * day_ms);
    double megabytes = static_cast<double>(corpus.total_bytes) / 1e6;
    std::printf("corpus: %d files, %.1f MB\n\n", file_count, megabytes);

    auto cat_all = [&] {
        for (size_t at = 0; at < corpus.paths.size(); at += 500) {
            std::vector<std::string> cat = {"/bin/cat"};
            cat.insert(cat.end(), corpus.paths.begin() + static_cast<long>(at),
                       corpus.paths.begin() + static_cast<long>(std::min(corpus.paths.size(), at + 500)));
            run_to_exit(cat);
        }
    };
    cat_all();
    fs::path data = corpus.root / "data";
    size_t answer = 0;
    // Medians of 5 each, interleaved so that a busy machine weighs on both alike.
    std::vector<double> cat_us, cold_us;
    for (int i = 0; i < 5; ++i) {
        cat_us.push_back(time_runs(1, cat_all)[0]);
        std::shared_ptr<UsageRescanWorker> kept;
        cold_us.push_back(cold_report(data, corpus.projects, answer, kept));
    }
    double cat_ms = summarize(cat_us).p50 / 1e3;
    double cold_ms = summarize(cold_us).p50 / 1e3;

    auto usage = std::make_shared<UsageState>();
    usage->path = data / "usage-cache.json";
    auto worker = UsageRescanWorker::start(usage, std::make_shared<Quiet>(), corpus.projects);
    if (!worker)
        return 1;
    (*worker)->wait_idle();
    Summary warm = summarize(time_runs(20, [&] { (void)usage_report_body(**worker, *usage, 30); }));
    Summary warm_day = summarize(time_runs(20, [&] { (void)usage_report_body(**worker, *usage, 1); }));

    std::printf("cat to /dev/null (read floor)       %10.1f ms\n", cat_ms);
    std::printf("usage_report, cold                  %10.1f ms  (%.2fx cat, answer %zu bytes)\n", cold_ms,
                cold_ms / cat_ms, answer);
    std::printf("usage_report, warm (nothing new)    %10.2f ms  p95 %.2f ms\n", warm.p50 / 1e3,
                warm.p95 / 1e3);
    std::printf("the same over 1 day                 %10.2f ms  p95 %.2f ms\n", warm_day.p50 / 1e3,
                warm_day.p95 / 1e3);

    fs::path script = fs::path(TB_SOURCE_DIR) / "web/node_modules/ccusage/dist/index.js";
    auto node = find_executable("node");
    if (small) {
        std::printf("ccusage: left out in the small mode\n");
    } else if (!node || !fs::exists(script)) {
        std::printf("ccusage: not installed (npm ci in web/), no peer figures\n");
    } else {
        std::vector<std::string> ccusage = {*node, script.string(), "daily", "--json", "--offline"};
        bool ok = true;
        std::vector<double> runs = time_runs(3, [&] { ok &= run_ccusage(ccusage, corpus.home); });
        double ccusage_ms = summarize(runs).p50 / 1e3;
        double rerun_ms = summarize(time_runs(3, [&] { ok &= run_ccusage(ccusage, corpus.home); })).p50 / 1e3;
        std::printf("ccusage daily --json --offline      %10.1f ms  (%.2fx cat)%s\n", ccusage_ms,
                    ccusage_ms / cat_ms, ok ? "" : "  [ccusage failed]");
        std::printf("ccusage rerun                       %10.1f ms\n", rerun_ms);
        std::printf("\nratios: cold report / ccusage %.3f; ccusage rerun / warm report %.0f\n",
                    cold_ms / ccusage_ms, rerun_ms / (warm.p50 / 1e3));
    }

    worker->reset();
    std::error_code ec;
    if (!std::getenv("TB_BENCH_KEEP"))
        fs::remove_all(corpus.root, ec);
}
