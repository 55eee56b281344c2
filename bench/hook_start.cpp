// Start-to-exit time of `tallowbrook --hook < /dev/null`, beside /bin/true measured in the same run,
// the two interleaved so that a busy machine weighs on both alike: the ratio is what our start
// costs over the cheapest possible process.
#include "support.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 300;
    std::string exe = build_path("tallowbrook");
    // No endpoint: the client finds nothing to post to, as when the application is not running.
    setenv("TALLOWBROOK_ENDPOINT_FILE", "/nonexistent/endpoint.json", 1);
    run_to_exit({exe, "--hook"}); // warm the page cache
    std::vector<double> baseline_runs, hook_runs;
    for (int i = 0; i < runs; ++i) {
        baseline_runs.push_back(time_runs(1, [] { run_to_exit({"/bin/true"}); })[0]);
        hook_runs.push_back(time_runs(1, [&] { run_to_exit({exe, "--hook"}); })[0]);
    }
    Summary baseline = summarize(baseline_runs);
    Summary hook = summarize(hook_runs);
    print_summary("/bin/true", baseline);
    print_summary("tallowbrook --hook < /dev/null", hook);
    std::printf("ratio (p50): %.2f\n", hook.p50 / baseline.p50);
}
