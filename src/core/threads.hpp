#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

// Names the calling thread (at most 15 characters are kept by the system).
void set_thread_name(const std::string& name);

// Runs `job`, logging what it throws as an ERROR line naming `what`, so no exception ends the process.
void run_guarded(std::string_view what, const std::function<void()>& job);

// A thread that start_thread made; its owner joins or detaches it.
class Thread {
public:
    Thread() = default;
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&&) noexcept = default;

    bool joinable() const { return thread_.joinable(); }
    void join() { thread_.join(); }
    void detach() { thread_.detach(); }
    std::thread::id get_id() const { return thread_.get_id(); }

private:
    friend Result<Thread> start_thread(std::string name, std::function<void()> job);
    explicit Thread(std::thread thread) : thread_(std::move(thread)) {}

    std::thread thread_;
};

// Every thread of the application starts here: named, its job run guarded. The error is the
// system's reason when no thread could be made.
Result<Thread> start_thread(std::string name, std::function<void()> job);

// The same, detached.
Result<void> start_detached_thread(std::string name, std::function<void()> job);

// Runs `job` on a thread of its own with a stack of `stack_bytes` and waits for it to end.
Result<void> run_on_thread_with_stack(std::string name, size_t stack_bytes, std::function<void()> job);
