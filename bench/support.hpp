#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Runs `body` `runs` times and returns each run's wall time in microseconds.
std::vector<double> time_runs(int runs, const std::function<void()>& body);

// Runs `peer` and `ours` in turn `runs` times each, so that a busy machine weighs on both alike;
// the wall times of each in microseconds.
struct Interleaved {
    std::vector<double> peer, ours;
};
Interleaved time_interleaved(int runs, const std::function<void()>& peer, const std::function<void()>& ours);

struct Summary {
    double p50 = 0, p95 = 0, mean = 0;
};
Summary summarize(std::vector<double> micros);

// "name: p50 … µs, p95 … µs"
void print_summary(const std::string& name, const Summary& summary);

// Starts argv with stdin from `stdin_path` and waits for it.
void run_to_exit(const std::vector<std::string>& argv, const std::string& stdin_path = "/dev/null");

std::string build_path(const std::string& name);
