#include "platform/pty.hpp"

#include "core/files.hpp"
#include "core/process.hpp"
#include "core/threads.hpp"
#include "core/unique_fd.hpp"
#include "platform/procs.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// After a hang-up the reader still delivers what the terminal holds, but a process that keeps
// writing into it must not keep the reader alive: this many reads at most.
constexpr int reads_after_hang_up = 256;

std::string errno_text() { return os_error(errno); }

} // namespace

struct Pty::Queue {
    std::mutex lock;
    std::string pending; // input the terminal has not taken yet
    int drain_left = reads_after_hang_up;
};

Pty::Pty(UniqueFd master, UniqueFd slave, std::string slave_path, UniqueFd wake)
    : master_(std::move(master)), slave_(std::move(slave)), slave_path_(std::move(slave_path)),
      wake_(std::move(wake)), queue_(std::make_unique<Queue>()) {}

Pty::~Pty() = default;

Result<std::shared_ptr<Pty>> Pty::open(uint16_t cols, uint16_t rows) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master)
        return fail(errno_text());
    char name[128];
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), name, sizeof name) != 0)
        return fail(errno_text());
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave)
        return fail(errno_text());
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return fail(errno_text());
    ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
    std::shared_ptr<Pty> pty(new Pty(std::move(master), std::move(slave), name, std::move(wake)));
    TRY_VOID(pty->resize(cols, rows));
    return pty;
}

Result<pid_t> Pty::start(const PtyCommand& command) {
    if (!slave_)
        return fail("the terminal already runs a program");
    // Spawned, not forked: a fork would make every page of this large process copy-on-write, and
    // the first write to each afterwards (console output kept for phones among them) a page fault.
    // A new session: opening the terminal then makes it the controlling one.
    SpawnOptions options;
    options.argv = {command.program};
    options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
    options.cwd = command.cwd;
    options.env = command.env;
    options.terminal = slave_path_;
    options.new_session = true;
    // Held until the pid is kept, so the orphan reaper never takes this child from its exit waiter.
    OwnChildGuard own_child;
    ChildProcess child = TRY(spawn_process(options));
    own_child.keep(child.pid);
    // The program holds the terminal now; without our copy the end of its side shows as a hang-up.
    slave_.reset();
    return child.pid;
}

Result<void> Pty::resize(uint16_t cols, uint16_t rows) {
    winsize size = {};
    size.ws_col = cols;
    size.ws_row = rows;
    if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0)
        return fail(errno_text());
    return {};
}

Result<void> Pty::write(std::string_view bytes) {
    std::lock_guard guard(queue_->lock);
    if (queue_->pending.empty()) {
        while (!bytes.empty()) {
            ssize_t written = ::write(master_.get(), bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<size_t>(written));
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno != EAGAIN)
                return fail(errno_text());
            break;
        }
    }
    if (!bytes.empty()) {
        if (queue_->pending.size() + bytes.size() > input_queue_limit)
            return fail("the program does not read its input: more than " +
                        std::to_string(input_queue_limit >> 20) + " MiB would be waiting");
        queue_->pending.append(bytes);
        wake();
    }
    return {};
}

bool Pty::carry_queued_input() {
    std::lock_guard guard(queue_->lock);
    std::string& pending = queue_->pending;
    size_t done = 0;
    while (done < pending.size()) {
        ssize_t written = ::write(master_.get(), pending.data() + done, pending.size() - done);
        if (written > 0)
            done += static_cast<size_t>(written);
        else if (written < 0 && errno == EINTR)
            continue;
        else if (written < 0 && errno == EAGAIN)
            break;
        else {
            // The terminal refuses input for good; what was queued cannot arrive.
            pending.clear();
            return false;
        }
    }
    pending.erase(0, done);
    return !pending.empty();
}

void Pty::wake() {
    uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

void Pty::hang_up() {
    hung_up_.store(true);
    wake();
}

PtyRead Pty::read(std::span<char> buffer, int timeout_ms, bool take_output) {
    for (;;) {
        if (hung_up_.load()) {
            if (queue_->drain_left-- <= 0)
                return {0, true};
            ssize_t got = ::read(master_.get(), buffer.data(), buffer.size());
            return got > 0 ? PtyRead{static_cast<size_t>(got), false} : PtyRead{0, true};
        }
        bool input_waiting;
        {
            std::lock_guard guard(queue_->lock);
            input_waiting = !queue_->pending.empty();
        }
        short wanted = static_cast<short>((take_output ? POLLIN : 0) | (input_waiting ? POLLOUT : 0));
        pollfd watched[2] = {{master_.get(), wanted, 0}, {wake_.get(), POLLIN, 0}};
        int ready = ::poll(watched, 2, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return {0, true};
        }
        if (ready == 0)
            return {};
        if (watched[1].revents & POLLIN) {
            uint64_t count;
            (void)!::read(wake_.get(), &count, sizeof count);
        }
        // Typing goes first: queued input moves before more output is taken.
        if (watched[0].revents & POLLOUT)
            carry_queued_input();
        if (take_output && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = ::read(master_.get(), buffer.data(), buffer.size());
            if (got > 0)
                return {static_cast<size_t>(got), false};
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            return {0, true}; // end of stream, or EIO once the program side has closed
        }
        if (!take_output && (watched[0].revents & (POLLHUP | POLLERR))) {
            // The program side has closed while output is held: wait for the wake-up, not in a loop.
            pollfd wake_only = {wake_.get(), POLLIN, 0};
            (void)::poll(&wake_only, 1, timeout_ms);
            return {};
        }
        if (watched[1].revents & POLLIN)
            return {}; // woken: the caller looks again at what it waits for
    }
}

ProcessTreeKiller::ProcessTreeKiller(pid_t pid, std::string adopted_tag)
    : pid_(pid), adopted_tag_(std::move(adopted_tag)), root_start_(process_start_time(pid)),
      killed_(std::make_shared<std::atomic<bool>>(false)) {}

Result<void> ProcessTreeKiller::kill() {
    killed_->store(true);
    if (::kill(pid_, 0) != 0)
        return fail(errno_text());
    // The program ended and its pid went to another one: nothing of ours is left to end. A start time
    // that could not be read at the start (no descriptor left then) checks nothing, as before.
    if (root_start_ && process_start_time(pid_) != root_start_)
        return fail(os_error(ESRCH));
    auto started = start_detached_thread(
        "tree-end", [tree = tree()] { end_process_tree(tree, std::chrono::seconds(2)); });
    // No thread to wait the grace out: end the tree at once instead.
    if (!started)
        kill_now();
    return {};
}

void ProcessTreeKiller::kill_now() {
    killed_->store(true);
    end_process_tree(tree(), std::chrono::milliseconds(0));
}

std::optional<uint32_t> pty_wait_exit(pid_t pid, const std::atomic<bool>& killed) {
    int status = 0;
    int waited;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    own_child_reaped(pid);
    if (waited < 0)
        return std::nullopt;
    if (killed.load())
        return 1u;
    if (WIFEXITED(status))
        return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return std::nullopt;
}
