/*
 * Starts threads that carry a name and log what their job throws instead of letting it end the
 * process. start_thread is the common way in, and start_detached_thread builds on it.
 * run_on_thread_with_stack uses pthreads directly, because std::thread can't set a stack size, and
 * blocks its caller until the job is done.
 */
#include "core/threads.hpp"

#include "core/applog.hpp"

#include <exception>
#include <pthread.h>
#include <system_error>

void set_thread_name(const std::string& name) {
    // The system refuses a longer name outright rather than shortening it, so it is cut to 15
    // bytes first.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void run_guarded(std::string_view what, const std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& error) {
        log_error(std::string(what) + " failed: " + error.what());
    } catch (...) {
        log_error(std::string(what) + " failed: unknown exception");
    }
}

Result<Thread> start_thread(std::string name, std::function<void()> job) {
    try {
        // Name and job move into the closure, so the thread does not depend on the caller's frame.
        // The constructor throws system_error when no thread can be made.
        return Thread(std::thread([name = std::move(name), job = std::move(job)] {
            set_thread_name(name);
            run_guarded("thread " + name, job);
        }));
    } catch (const std::system_error& error) {
        return fail(std::string("thread: ") + error.what());
    }
}

Result<void> start_detached_thread(std::string name, std::function<void()> job) {
    Thread thread = TRY(start_thread(std::move(name), std::move(job)));
    thread.detach();
    return {};
}

namespace {

// What the new thread needs, passed through pthread_create's single pointer.
struct StackJob {
    std::string name;
    std::function<void()> job;
};

void* run_stack_job(void* data) {
    auto* stacked = static_cast<StackJob*>(data);
    set_thread_name(stacked->name);
    run_guarded("thread " + stacked->name, stacked->job);
    return nullptr;
}

} // namespace

Result<void> run_on_thread_with_stack(std::string name, size_t stack_bytes, std::function<void()> job) {
    StackJob stacked{std::move(name), std::move(job)};
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        return fail(std::system_category().message(error));
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread;
    // The thread gets a pointer to a local of this function, which stays alive because
    // pthread_join below waits before returning.
    if (error == 0)
        error = pthread_create(&thread, &attributes, run_stack_job, &stacked);
    pthread_attr_destroy(&attributes);
    // Covers both a refused stack size and a failed creation; in either case there is no thread to
    // join.
    if (error != 0)
        return fail(std::system_category().message(error));
    pthread_join(thread, nullptr);
    return {};
}
