#include "platform/detached.hpp"

#include "core/files.hpp"
#include "core/process.hpp"
#include "core/unique_fd.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        out.push_back(const_cast<char*>(text.c_str()));
    out.push_back(nullptr);
    return out;
}

// Between fork and exec only async-signal-safe calls: a failure is reported as its errno.
[[noreturn]] void report_and_exit(int pipe, int error) {
    (void)!::write(pipe, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void become_program(int pipe, char* const* argv, char* const* envp, const char* cwd) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &usual, nullptr);
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        report_and_exit(pipe, errno);
    for (int fd = 0; fd <= 2; ++fd)
        if (::dup2(null, fd) < 0)
            report_and_exit(pipe, errno);
    if (null > 2)
        ::close(null);
    if (cwd[0] != '\0' && ::chdir(cwd) != 0)
        report_and_exit(pipe, errno);
    ::execve(argv[0], argv, envp);
    report_and_exit(pipe, errno);
}

pid_t wait_for(pid_t pid) {
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return done;
}

} // namespace

Result<void> start_detached(const std::vector<std::string>& argv, const std::string& cwd) {
    if (argv.empty())
        return fail("no program to start");
    std::vector<char*> args = c_strings(argv);
    std::vector<std::string> environment = current_environment();
    std::vector<char*> envp = c_strings(environment);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(os_error(errno));
    UniqueFd report_read(ends[0]);
    UniqueFd report_write(ends[1]);
    pid_t middle = ::fork();
    if (middle < 0)
        return fail(os_error(errno));
    if (middle == 0) {
        // The middle process only forks and ends: it closes nothing of the parent's.
        pid_t program = ::fork();
        if (program < 0)
            report_and_exit(report_write.get(), errno);
        if (program == 0)
            become_program(report_write.get(), args.data(), envp.data(), cwd.c_str());
        ::_exit(0);
    }
    report_write.reset();
    // The pipe ends when the program has been executed (close-on-exec) or has reported why not.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    report_read.reset();
    wait_for(middle);
    if (got == static_cast<ssize_t>(sizeof error))
        return fail(os_error(error));
    return {};
}
