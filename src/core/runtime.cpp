/*
 * Runs posted tasks on three thread groups, each with an io_context of its own, and on a pool of
 * lanes. A group's threads stay inside run_io_guarded, kept there by a work guard even when
 * nothing is queued, until stop ends the context and joins them.
 */
#include <utility>

#include "core/runtime.hpp"

#include "core/applog.hpp"
#include "core/lanes.hpp"
#include "core/threads.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;

namespace {

// One io_context and the named threads that run it.
struct ThreadGroup {
    // Declared first because the work guard takes its executor from it.
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::vector<Thread> threads;

    // The threads keep `this`, so the group must not move once started. A thread that cannot start
    // is logged and the group runs with fewer.
    void start(const std::string& prefix, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            std::string name = prefix + std::to_string(i);
            auto thread = start_thread(name, [this, name] { run_io_guarded(io, name); });
            if (!thread) {
                log_error("runtime: " + thread.error());
                continue;
            }
            threads.push_back(std::move(*thread));
        }
    }

    // A running task is finished, queued ones are not begun. Called from one of its own threads,
    // the group detaches that thread, since a thread cannot join itself. The list ends up empty,
    // so a second call joins nothing.
    void stop() {
        work.reset();
        io.stop();
        for (auto& thread : threads)
            if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
                thread.join();
            else if (thread.joinable())
                thread.detach();
        threads.clear();
    }
};

} // namespace

// An exception leaves run() without stopping the context, so run() can simply be called again; a
// normal return ends the thread.
void run_io_guarded(asio::io_context& io, const std::string& thread_name) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& error) {
            log_error("thread " + thread_name + ": task failed: " + error.what());
        } catch (...) {
            log_error("thread " + thread_name + ": task failed: unknown exception");
        }
    }
}

struct Runtime::Impl {
    explicit Impl(unsigned lane_threads) : lanes("lane-", lane_threads) {}

    ThreadGroup sockets;
    ThreadGroup one_thread;
    ThreadGroup blocking;
    LanePool lanes;
};

Runtime::Runtime(unsigned io_threads, unsigned blocking_threads, unsigned lane_threads)
    : impl_(std::make_unique<Impl>(lane_threads)) {
    impl_->sockets.start("rt-", io_threads);
    impl_->one_thread.start("rt-one-", 1);
    impl_->blocking.start("cmd-", blocking_threads);
}

Runtime::~Runtime() { stop(); }

void Runtime::post(std::function<void()> task) { asio::post(impl_->sockets.io, std::move(task)); }

void Runtime::post_blocking(std::function<void()> task) { asio::post(impl_->blocking.io, std::move(task)); }

void Runtime::post_in_lane(const std::string& lane, std::function<void()> task) {
    impl_->lanes.post(lane, std::move(task));
}

asio::io_context& Runtime::io() { return impl_->sockets.io; }

asio::io_context& Runtime::one_thread_io() { return impl_->one_thread.io; }

// The socket contexts stop last, so lane and blocking tasks that are still finishing can post to
// running ones.
void Runtime::stop() {
    impl_->lanes.stop();
    impl_->blocking.stop();
    impl_->sockets.stop();
    impl_->one_thread.stop();
}
