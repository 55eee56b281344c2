/*
 * Runs benchmark bodies and turns their wall times into figures. `time_runs` gives one microsecond
 * value per run, `summarize` reduces such a list to p50, p95 and mean, and `print_summary` writes
 * them as one aligned row. `run_to_exit` makes an outside command usable as a timed body by
 * waiting until it ends.
 */
#include "support.hpp"

#include "core/process.hpp"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

std::vector<double> time_runs(int runs, const std::function<void()>& body) {
    std::vector<double> micros;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        body();
        auto took = std::chrono::steady_clock::now() - start;
        micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    return micros;
}

Interleaved time_interleaved(int runs, const std::function<void()>& peer, const std::function<void()>& ours) {
    Interleaved times;
    for (int i = 0; i < runs; ++i) {
        times.peer.push_back(time_runs(1, peer)[0]);
        times.ours.push_back(time_runs(1, ours)[0]);
    }
    return times;
}

// Takes the vector by value, so sorting leaves the caller's run order alone. An empty list gives
// all zeros.
Summary summarize(std::vector<double> micros) {
    Summary summary;
    if (micros.empty())
        return summary;
    std::sort(micros.begin(), micros.end());
    // With 5 runs this is index 2, the middle; with 4 it is also index 2, the upper of the two
    // middle values.
    summary.p50 = micros[micros.size() / 2];
    summary.p95 = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
    summary.mean = std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
    return summary;
}

void print_summary(const std::string& name, const Summary& summary) {
    std::printf("%-40s p50 %9.1f us   p95 %9.1f us   mean %9.1f us\n", name.c_str(), summary.p50, summary.p95,
                summary.mean);
}

void run_to_exit(const std::vector<std::string>& argv, const std::string& stdin_path) {
    SpawnOptions options;
    options.argv = argv;
    options.stdin_pipe = stdin_path != "/dev/null";
    auto child = spawn_process(options);
    if (!child)
        return;
    if (child->in) {
        int fd = ::open(stdin_path.c_str(), O_RDONLY);
        char buffer[65536];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            (void)!::write(child->in.get(), buffer, static_cast<size_t>(got));
        if (fd >= 0)
            ::close(fd);
        // Must come before the wait: a child that reads stdin to its end would not exit while the
        // pipe stays open.
        child->in.reset();
    }
    wait_process(child->pid);
}

std::string build_path(const std::string& name) { return std::string(TB_BUILD_DIR) + "/" + name; }
