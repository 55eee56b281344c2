#pragma once

#include "core/threads.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Runs every job on a named thread of its own, all started at once, and waits for all of them.
// A job whose thread cannot be started, or that throws, gives none: the caller leaves it out.
template <typename T>
std::vector<std::optional<T>> run_side_by_side(const std::vector<std::function<T()>>& jobs,
                                               const std::string& thread_name) {
    std::vector<std::optional<T>> results(jobs.size());
    std::vector<Thread> threads;
    threads.reserve(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        // A job that throws leaves its result none; one without a thread too.
        if (auto started = start_thread(thread_name, [&, i] { results[i] = jobs[i](); }))
            threads.push_back(std::move(*started));
    }
    for (Thread& thread : threads)
        thread.join();
    return results;
}
