/*
 * Passes work from any thread to the one inside run_until_quit, which runs the tasks singly in the
 * order they were queued.
 */
#include "headless_shell.hpp"

#include "core/threads.hpp"

void HeadlessShell::run_on_main(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void HeadlessShell::quit(int code) {
    {
        std::lock_guard guard(lock_);
        quitting_ = true;
        exit_code_ = code;
    }
    wake_.notify_one();
}

int HeadlessShell::run_until_quit() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return quitting_ || !tasks_.empty(); });
            // Quitting comes before waiting tasks, which are then left unrun.
            if (quitting_)
                return exit_code_;
            // Taken out under the lock but run after its release, so a task may itself call
            // run_on_main or quit.
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        run_guarded("a main-thread task", task);
    }
}
