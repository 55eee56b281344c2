#include "core/pipe_pump.hpp"

#include "core/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

PumpResult pump_pipes(ChildPipes& pipes, const PumpIo& io, std::chrono::steady_clock::time_point deadline) {
    size_t written = 0;
    if (pipes.in && io.input.empty())
        pipes.in.reset();
    if (pipes.in)
        ::fcntl(pipes.in.get(), F_SETFL, ::fcntl(pipes.in.get(), F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    while (pipes.in || pipes.out || pipes.err) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {PumpEnd::Deadline, {}};
        pollfd fds[3];
        UniqueFd* polled[3];
        nfds_t count = 0;
        for (UniqueFd* pipe : {&pipes.out, &pipes.err, &pipes.in})
            if (*pipe) {
                fds[count] = {pipe->get(), static_cast<short>(pipe == &pipes.in ? POLLOUT : POLLIN), 0};
                polled[count++] = pipe;
            }
        if (::poll(fds, count, static_cast<int>(std::min<int64_t>(left.count(), 1000))) < 0) {
            if (errno == EINTR)
                continue;
            return {PumpEnd::Failed, os_error(errno)};
        }
        for (nfds_t k = 0; k < count; ++k) {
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
