#pragma once

#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

// Threads by job. The runtime's io_context serves sockets and timers only, on a small pool of named
// threads ("rt-N"), so a slow command never delays a socket. Work that may wait on a file or a child
// from outside (git, file walks, scans) runs in lanes ("lane-N", core/lanes.hpp); the blocking pool
// ("cmd-N") is kept for short work that waits on nothing outside, which the lanes can therefore
// never starve. A task that throws is logged and the thread goes on.
class Runtime {
public:
    explicit Runtime(unsigned io_threads = 2, unsigned blocking_threads = 8, unsigned lane_threads = 32);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Socket and timer work.
    void post(std::function<void()> task);
    boost::asio::io_context& io();
    // The same for a server that runs all its connections on one strand (the phone gateway), on one
    // thread of its own ("rt-one-0"): on the pool, that strand's work only passes from thread to thread.
    boost::asio::io_context& one_thread_io();

    // Short work off the caller's thread.
    void post_blocking(std::function<void()> task);
    // Work that may wait on what is outside: in the lane named `lane`, after what was posted there.
    void post_in_lane(const std::string& lane, std::function<void()> task);

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs an io_context until it is stopped, logging and passing over what a handler throws.
void run_io_guarded(boost::asio::io_context& io, const std::string& thread_name);
