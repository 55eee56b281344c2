#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "platform/procs.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// What runs inside a pseudo terminal. `env` is the child's whole environment ("NAME=value").
struct PtyCommand {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::string> env;
};

// What one wait for output brought: bytes, nothing before the time ran out, or the end.
struct PtyRead {
    size_t size = 0;
    bool ended = false;
};

// The controlling side of a pseudo terminal with the program that runs behind it.
// Input is queued and carried to the terminal by the thread that reads the output, so a writer
// never blocks on a full terminal buffer; the queue holds at most `input_queue_limit` bytes.
class Pty {
public:
    static constexpr size_t input_queue_limit = 4 * 1024 * 1024;

    // A terminal of cols x rows. The error is the system's message.
    static Result<std::shared_ptr<Pty>> open(uint16_t cols, uint16_t rows);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Starts the program with this terminal as its controlling terminal, in a new session (and so a
    // new process group), signal mask and dispositions reset. Returns its process id.
    Result<pid_t> start(const PtyCommand& command);

    Result<void> resize(uint16_t cols, uint16_t rows);

    // Queues bytes for the program's input, writing at once what the terminal takes now. Refused
    // whole when the queue would pass its limit (a program that does not read its input).
    Result<void> write(std::string_view bytes);

    // Waits for output and puts it into `buffer`, carrying queued input meanwhile. Gives up after
    // `timeout_ms` (-1: no limit) or a `wake`; with `take_output` false only input moves, so the
    // program is held back once the terminal's own buffer is full. `ended` at the end: the program
    // side has closed, or the terminal was hung up and what it held has been read.
    PtyRead read(std::span<char> buffer, int timeout_ms = -1, bool take_output = true);

    // Ends a reader's current wait at once.
    void wake();

    // Ends the terminal: a reader returns what is already buffered, then the end.
    void hang_up();

private:
    Pty(UniqueFd master, UniqueFd slave, std::string slave_path, UniqueFd wake);
    bool carry_queued_input();

    UniqueFd master_;
    UniqueFd slave_;         // held until the program has started
    std::string slave_path_; // the program opens it as its controlling terminal
    UniqueFd wake_;          // eventfd: hang-up or queued input
    std::atomic<bool> hung_up_{false};
    struct Queue;
    std::unique_ptr<Queue> queue_;
};

// Ends a started program with its whole process tree (platform/procs): the descendants that left its
// group or session, and the orphans adopted from it that carry `adopted_tag` in their environment.
class ProcessTreeKiller {
public:
    // Made while `pid` is a child not yet waited for, so that its start time is surely its own.
    ProcessTreeKiller(pid_t pid, std::string adopted_tag);

    // SIGTERM to the tree, SIGKILL 2 s later to what is left, on a thread of its own ("tree-end"), so
    // the caller may hold a lock. The error is the system's message when the program cannot be
    // signalled.
    Result<void> kill();
    // The tree ended without the grace (SIGTERM, then SIGKILL at once): for the application's own end.
    void kill_now();
    // True once `kill` has been asked: the end was ours.
    std::shared_ptr<const std::atomic<bool>> killed_flag() const { return killed_; }

private:
    ProcessTree tree() const { return {pid_, adopted_tag_, root_start_}; }

    pid_t pid_;
    std::string adopted_tag_;
    std::optional<uint64_t> root_start_;
    std::shared_ptr<std::atomic<bool>> killed_;
};

// Waits for a started program. Its exit code; a program ended after its killer was used counts as
// code 1 (the code a forced end reports), one ended by another signal as 128 + signal. None when
// waiting fails.
std::optional<uint32_t> pty_wait_exit(pid_t pid, const std::atomic<bool>& killed);
