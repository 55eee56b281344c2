#include "core/pipe_pump.hpp"

#include "core/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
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

} // namespace

UniqueFd child_exit_watch(pid_t pid) {
    if (pid <= 0)
        return UniqueFd();
    // Called directly: glibc 2.36 declares pidfd_open without C linkage for C++.
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

PumpResult pump_pipes(ChildPipes& pipes, const PumpIo& io, Clock::time_point deadline) {
    size_t written = 0;
    if (pipes.in && io.input.empty())
        pipes.in.reset();
    if (pipes.in)
        ::fcntl(pipes.in.get(), F_SETFL, ::fcntl(pipes.in.get(), F_GETFL) | O_NONBLOCK);
    // Readable once the child has exited.
    UniqueFd exit_watch = child_exit_watch(pipes.pid);
    std::optional<Clock::time_point> grace_ends;
    char buffer[65536];
    while (pipes.in || pipes.out || pipes.err) {
        bool grace_first = grace_ends && *grace_ends <= deadline;
        auto left = std::chrono::ceil<std::chrono::milliseconds>((grace_first ? *grace_ends : deadline) -
                                                                 Clock::now());
        if (left.count() <= 0)
            return {grace_first ? PumpEnd::Exited : PumpEnd::Deadline, {}};
        int64_t wait_ms = std::min<int64_t>(left.count(), 1000);
        if (pipes.pid > 0 && !exit_watch && !grace_ends)
            wait_ms = std::min(wait_ms, exit_check_every_ms);
        pollfd fds[4];
        UniqueFd* polled[4];
        nfds_t count = 0;
        for (UniqueFd* pipe : {&pipes.out, &pipes.err, &pipes.in})
            if (*pipe) {
                fds[count] = {pipe->get(), static_cast<short>(pipe == &pipes.in ? POLLOUT : POLLIN), 0};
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
        if (!grace_ends && pipes.pid > 0 &&
            (watching ? fds[count - 1].revents != 0 : !exit_watch && has_exited(pipes.pid)))
            grace_ends = Clock::now() + exit_grace;
        for (nfds_t k = 0; k < count - (watching ? 1 : 0); ++k) {
            if (fds[k].revents == 0)
                continue;
            UniqueFd& pipe = *polled[k];
            if (&pipe == &pipes.in) {
                ssize_t put = ::write(pipe.get(), io.input.data() + written, io.input.size() - written);
                if (put > 0 && (written += static_cast<size_t>(put)) == io.input.size()) {
                    pipe.reset();
                } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
                    std::string reason = os_error(errno);
                    pipe.reset();
                    return {PumpEnd::WriteFailed, reason};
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
                const auto& reader = &pipe == &pipes.out ? io.on_out : io.on_err;
                if (!reader(std::string_view(buffer, static_cast<size_t>(got))))
                    return {PumpEnd::Stopped, {}};
            }
        }
    }
    return {};
}
