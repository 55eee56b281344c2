/*
 * Runs a job's work on a detached thread, so the caller goes on at once and learns only whether
 * the thread could be started.
 */
#include "jobs/job_thread.hpp"

#include "core/applog.hpp"
#include "core/threads.hpp"

#include <exception>
#include <system_error>
#include <thread>

Result<void> start_job_thread(std::string name, std::function<void()> body) {
    try {
        std::thread([name, body = std::move(body)] {
            set_thread_name(name);
            // An exception that leaves a thread's function would end the whole process.
            try {
                body();
            } catch (const std::exception& thrown) {
                log_warn("job   thread " + name + " failed: " + thrown.what());
            }
        }).detach();
    } catch (const std::system_error& thrown) {
        return fail(thrown.what());
    }
    return {};
}
