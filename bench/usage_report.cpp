// The usage report over a generated corpus (~300 MB in 500 transcripts, some lines of several MB, the
// sessions spread over the last four weeks) beside ccusage 18.0.11 on the same HOME, in one run:
//   1. a cold `usage_report {"days":30}` (no cache file: the rescan worker reads everything) beside
//      `ccusage daily --json --offline`;
//   2. a warm report (nothing changed) beside ccusage's rerun (it keeps no cache);
//   3. `cat` of the files to /dev/null, the read floor.
// Usage: bench_usage_report [files] [mean KiB per file] [small]
// "small" makes each transcript a few short records (~2 KB), all inside the window, and times the
// whole command in the real program (tb-driver, reply included) as the Usage pane asks it: the same
// 30-day report 8 times, then 8 times after one transcript grew, with the program's CPU time and
// resident memory after each, beside Python's json reading and writing the same answer, in turn.
#include "support.hpp"
#include "transcript_corpus.hpp"

#include "core/events.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/outside_file.hpp"
#include "core/process.hpp"
#include "core/time.hpp"
#include "transcripts/usage_report.hpp"
#include "transcripts/usage_worker.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
    while (::read(child->out.get(), buffer, sizeof buffer) > 0) {
    }
    child->out.reset();
    return wait_process(child->pid).success();
}

// ---- the whole command in the real program ----

// tb-driver on the corpus, spoken to in JSON lines; an answer line is found by its id, not parsed.
class Driver {
public:
    static std::optional<Driver> start(const fs::path& home, const fs::path& data) {
        SpawnOptions options;
        options.argv = {build_path("tb-driver")};
        options.env = current_environment();
        env_set(*options.env, "HOME", home.string());
        env_set(*options.env, "TALLOWBROOK_DATA_DIR", data.string());
        options.stdin_pipe = true;
        options.capture_stdout = true;
        auto child = spawn_process(options);
        if (!child)
            return std::nullopt;
        Driver driver;
        driver.child_ = std::move(*child);
        return driver;
    }

    pid_t pid() const { return child_.pid; }

    // Reads lines until one holds `wanted`; that line.
    std::optional<std::string> line_with(std::string_view wanted) {
        for (;;) {
            size_t newline = pending_.find('\n', searched_);
            if (newline == std::string::npos) {
                searched_ = pending_.size();
                char buffer[1 << 16];
                ssize_t got = ::read(child_.out.get(), buffer, sizeof buffer);
                if (got <= 0)
                    return std::nullopt;
                pending_.append(buffer, static_cast<size_t>(got));
                continue;
            }
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            searched_ = 0;
            if (line.find(wanted) != std::string::npos)
                return line;
        }
    }

    std::optional<std::string> call(const std::string& command, const Json& args) {
        std::string id = std::to_string(++next_id_);
        std::string line = json_dump(Json{{"id", next_id_}, {"cmd", command}, {"args", args}}) + "\n";
        if (::write(child_.in.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return std::nullopt;
        return line_with("{\"id\":" + id + ",");
    }

    void finish() {
        child_.in.reset();
        child_.out.reset();
        wait_process(child_.pid);
    }

private:
    ChildProcess child_;
    std::string pending_;
    size_t searched_ = 0;
    long next_id_ = 0;
};

// The CPU time of every thread of the process so far, in milliseconds.
double cpu_ms(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        uint64_t on_cpu_ns = 0;
        if (stat >> on_cpu_ns)
            total += static_cast<double>(on_cpu_ns) / 1e6;
    }
    return total;
}

double resident_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

std::string load_average() {
    auto text = read_file_prefix("/proc/loadavg", 256);
    return text ? text->substr(0, text->find(' ', text->find(' ', text->find(' ') + 1) + 1)) : "?";
}

struct Call {
    double cpu_ms = 0, wall_ms = 0, resident_mb = 0;
    size_t bytes = 0;
};

std::optional<Call> timed_report(Driver& driver, std::string* keep = nullptr) {
    Call call;
    double cpu_before = cpu_ms(driver.pid());
    auto started = std::chrono::steady_clock::now();
    auto answer = driver.call("usage_report", {{"days", 30}});
    if (!answer || answer->find(R"("ok":true)") == std::string::npos)
        return std::nullopt;
    call.wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    call.cpu_ms = cpu_ms(driver.pid()) - cpu_before;
    call.resident_mb = resident_mb(driver.pid());
    call.bytes = answer->size();
    if (keep)
        *keep = std::move(*answer);
    return call;
}

// Python's json reading and writing the answer, its own CPU time in milliseconds (its start left out).
constexpr const char* python_round_trip = "import json, sys, time\n"
                                          "text = open(sys.argv[1], encoding='utf-8').read()\n"
                                          "start = time.process_time()\n"
                                          "json.dumps(json.loads(text), separators=(',', ':'))\n"
                                          "print((time.process_time() - start) * 1000)\n";

std::optional<double> python_ms(const std::string& python, const fs::path& answer_file) {
    TimedRun run = run_with_timeout(python, {"-c", python_round_trip, answer_file.string()}, 120);
    if (!run.ok)
        return std::nullopt;
    return std::atof(run.stdout_text.c_str());
}

double p50(std::vector<double> values) { return summarize(std::move(values)).p50; }

std::vector<double> of(const std::vector<Call>& calls, double Call::*field) {
    std::vector<double> values;
    for (const Call& call : calls)
        values.push_back(call.*field);
    return values;
}

// A new reply at the end of the transcript, so that its session changes.
void grow(const std::string& transcript, int round) {
    auto text = read_file(transcript, size_t(1) << 30);
    if (!text)
        return;
    std::string reply = text->substr(0, text->find('\n') + 1);
    size_t id = reply.find(R"("id":"msg_)");
    if (id != std::string::npos)
        reply.insert(id + 10, "more" + std::to_string(round) + "_");
    std::ofstream(transcript, std::ios::app) << reply;
}

int whole_commands(const TranscriptCorpus& corpus) {
    constexpr int rounds = 8;
    auto python = find_executable("python3");
    fs::path data = corpus.root / "data";
    fs::path answer_file = corpus.root / "answer.json";
    std::printf("load average at the start: %s\n", load_average().c_str());
    auto driver = Driver::start(corpus.home, data);
    if (!driver || !driver->line_with(R"("ready":true)") || !driver->line_with(R"("event":"usage-update")"))
        return 1;
    std::printf("after the first scan: resident %.0f MB\n", resident_mb(driver->pid()));
    std::string answer;
    auto first = timed_report(*driver, &answer);
    if (!first || !write_file_plain(answer_file, answer))
        return 1;
    std::printf("first report: cpu %.0f ms, wall %.0f ms, answer %zu bytes, resident %.0f MB\n",
                first->cpu_ms, first->wall_ms, first->bytes, first->resident_mb);

    // In turn: one of ours, then one of Python's, so a busy machine weighs on both alike.
    std::vector<Call> same, changed;
    std::vector<double> peer;
    auto peer_once = [&] {
        if (auto ms = python ? python_ms(*python, answer_file) : std::nullopt)
            peer.push_back(*ms);
    };
    for (int round = 0; round < rounds; ++round) {
        auto call = timed_report(*driver);
        if (!call)
            return 1;
        same.push_back(*call);
        peer_once();
    }
    for (int round = 0; round < rounds; ++round) {
        grow(corpus.paths[static_cast<size_t>(round) * corpus.paths.size() / rounds], round);
        auto call = timed_report(*driver);
        if (!call)
            return 1;
        changed.push_back(*call);
        peer_once();
    }
    driver->finish();

    auto print_calls = [&](const char* what, const std::vector<Call>& calls, double resident_before) {
        std::printf(
            "%-36s cpu p50 %6.1f ms (max %6.1f), wall p50 %6.1f ms; resident %.0f -> %.0f MB (+%.1f)\n", what,
            p50(of(calls, &Call::cpu_ms)), summarize(of(calls, &Call::cpu_ms)).p95,
            p50(of(calls, &Call::wall_ms)), resident_before, calls.back().resident_mb,
            calls.back().resident_mb - resident_before);
    };
    print_calls("the same report again (8 times)", same, first->resident_mb);
    print_calls("after one transcript grew (8 times)", changed, same.back().resident_mb);
    if (peer.empty()) {
        std::printf("python3: not found, no peer figures\n");
    } else {
        double peer_ms = p50(peer);
        std::printf("python3 json.loads + json.dumps of the answer: cpu p50 %.1f ms (%zu runs)\n", peer_ms,
                    peer.size());
        std::printf("ratios of cpu: same report / python %.3f, changed report / python %.3f\n",
                    p50(of(same, &Call::cpu_ms)) / peer_ms, p50(of(changed, &Call::cpu_ms)) / peer_ms);
    }
    std::printf("load average at the end: %s\n", load_average().c_str());
    return 0;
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
    if (small) {
        int status = whole_commands(corpus);
        std::error_code ec;
        if (!std::getenv("TB_BENCH_KEEP"))
            fs::remove_all(corpus.root, ec);
        return status;
    }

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
    if (!node || !fs::exists(script)) {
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
