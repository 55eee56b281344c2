#include "core/pipe_pump.hpp"

#include "core/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Without a process descriptor (a kernel without them), the child is asked this often.
constexpr int64_t exit_check_every_ms = 50;

// True once the child has ended (it stays to be waited for), or when it is not ours to ask about.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

// While it lives, SIGPIPE is blocked on this thread: writing to a child that has already ended fails
// with EPIPE instead of ending the application. One raised meanwhile is taken back before the mask
// is restored.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            timespec no_wait{0, 0};
            sigtimedwait(&pipe_only_, nullptr, &no_wait);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_only_{};
    sigset_t previous_{};
    bool was_pending_ = false;
};

} // namespace

UniqueFd child_exit_watch(pid_t pid) {
    if (pid <= 0)
        return UniqueFd();
    // Called directly: glibc 2.36 declares pidfd_open without C linkage for C++.
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

namespace {

PumpResult pump_until_end(ChildProcess& child, const PumpIo& io, Clock::time_point deadline) {
    size_t written = 0;
    if (child.in)
        ::fcntl(child.in.get(), F_SETFL, ::fcntl(child.in.get(), F_GETFL) | O_NONBLOCK);
    // Readable once the child has exited.
    UniqueFd exit_watch = child_exit_watch(child.pid);
    std::optional<Clock::time_point> grace_ends;
    char buffer[65536];
    while (child.in || child.out || child.err) {
        bool grace_first = grace_ends && *grace_ends <= deadline;
        auto left = std::chrono::ceil<std::chrono::milliseconds>((grace_first ? *grace_ends : deadline) -
                                                                 Clock::now());
        if (left.count() <= 0)
            return {grace_first ? PumpEnd::Exited : PumpEnd::Deadline, {}};
        int64_t wait_ms = std::min<int64_t>(left.count(), 1000);
        if (child.pid > 0 && !exit_watch && !grace_ends)
            wait_ms = std::min(wait_ms, exit_check_every_ms);
        pollfd fds[4];
        UniqueFd* polled[4];
        nfds_t count = 0;
        for (UniqueFd* pipe : {&child.out, &child.err, &child.in})
            if (*pipe) {
                fds[count] = {pipe->get(), static_cast<short>(pipe == &child.in ? POLLOUT : POLLIN), 0};
                polled[count++] = pipe;
            }
        bool watching = exit_watch && !grace_ends;
        if (watching)
            fds[count++] = {exit_watch.get(), POLLIN, 0};
        if (::poll(fds, count, static_cast<int>(wait_ms)) < 0) {
            if (errno == EINTR)
                continue;
            return {PumpEnd::Failed, os_error(errno)};
        }
        if (!grace_ends && child.pid > 0 &&
            (watching ? fds[count - 1].revents != 0 : !exit_watch && has_exited(child.pid)))
            grace_ends = Clock::now() + exit_grace;
        for (nfds_t k = 0; k < count - (watching ? 1 : 0); ++k) {
            if (fds[k].revents == 0)
                continue;
            UniqueFd& pipe = *polled[k];
            if (&pipe == &child.in) {
                ssize_t put = ::write(pipe.get(), io.input.data() + written, io.input.size() - written);
                if (put > 0 && (written += static_cast<size_t>(put)) == io.input.size()) {
                    pipe.reset();
                } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
                    return {PumpEnd::WriteFailed, os_error(errno)};
                }
                continue;
            }
            ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
            if (got == 0) {
                pipe.reset();
            } else if (got < 0) {
                if (errno != EINTR && errno != EAGAIN)
                    return {PumpEnd::Failed, os_error(errno)};
            } else {
                const auto& reader = &pipe == &child.out ? io.on_out : io.on_err;
                if (!reader(std::string_view(buffer, static_cast<size_t>(got))))
                    return {PumpEnd::Stopped, {}};
            }
        }
    }
    return {};
}

} // namespace

PumpResult pump_pipes(ChildProcess& child, const PumpIo& io, Clock::time_point deadline) {
    if (child.in && io.input.empty())
        child.in.reset();
    std::optional<SigpipeBlock> writing;
    if (child.in)
        writing.emplace();
    PumpResult pumped = pump_until_end(child, io, deadline);
    // Input left unwritten stays unsent: the child sees its end now, and a later pump sends none.
    child.in.reset();
    return pumped;
}
