#include "core/threads.hpp"

#include "core/applog.hpp"

#include <exception>
#include <pthread.h>
#include <system_error>

void set_thread_name(const std::string& name) {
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

Result<std::thread> start_thread(std::string name, std::function<void()> job) {
    try {
        return std::thread([name = std::move(name), job = std::move(job)] {
            set_thread_name(name);
            run_guarded("thread " + name, job);
        });
    } catch (const std::system_error& error) {
        return fail(std::string("thread: ") + error.what());
    }
}

Result<void> start_detached_thread(std::string name, std::function<void()> job) {
    std::thread thread = TRY(start_thread(std::move(name), std::move(job)));
    thread.detach();
    return {};
}
