#pragma once

#include "core/threads.hpp"

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// Runs every job on a named thread of its own, all started at once, and waits for all of them.
// A job whose thread cannot be started, or that throws, gives none: the caller leaves it out.
template <typename T>
std::vector<std::optional<T>> run_side_by_side(const std::vector<std::function<T()>>& jobs,
                                               const std::string& thread_name) {
    std::vector<std::optional<T>> results(jobs.size());
    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        try {
            threads.emplace_back([&, i] {
                set_thread_name(thread_name);
                try {
                    results[i] = jobs[i]();
                } catch (...) {
                    results[i].reset();
                }
            });
        } catch (const std::system_error&) {
            // no thread for this job: its result stays none
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    return results;
}
