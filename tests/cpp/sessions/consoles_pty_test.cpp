// Consoles opened in-process, below the command layer: start failures, exit codes, the end of output.
#include "sessions/consoles.hpp"

#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <regex>

namespace {

namespace fs = std::filesystem;

// Opens consoles straight through open_console_pty and checks what comes back: the output bytes,
// the exit code, or the error text of a start that failed. Ended collects both callbacks of one
// console under one mutex; the test thread blocks in wait until the exit callback has stored its
// code, and only then compares the output. The set of sessions is created per test or per case, so
// running_console_ids can show whether an entry was left behind. The callbacks hold a bare pointer
// to their Ended, which must therefore outlive the console.
struct Ended {
    std::mutex lock;
    std::condition_variable changed;
    std::string output;
    // The outer optional says whether the exit callback has run, the inner one is the code it was
    // given, which may be absent. Comparing `*ended.code` with 7 therefore also fails for a
    // console that ended without a code.
    std::optional<std::optional<uint32_t>> code;
    bool output_before_exit = true;

    ConsoleOutputCallback on_output() {
        return [this](const std::string&, std::string_view bytes) {
            std::lock_guard guard(lock);
            // Once false this stays false: a single batch that arrives after the exit was stored
            // spoils the whole run.
            output_before_exit = output_before_exit && !code;
            output.append(bytes);
        };
    }
    ConsoleExitCallback on_exit() {
        return [this](const std::string&, std::optional<uint32_t> exit_code) {
            std::lock_guard guard(lock);
            // Assigning an empty exit_code still engages the outer optional, so a console that
            // ends without a code wakes wait as well.
            code = exit_code;
            changed.notify_all();
        };
    }
    bool wait() {
        std::unique_lock guard(lock);
        // The predicate is tested before sleeping, so an exit reported before this call is not
        // missed. The result is false if ten seconds pass without one.
        return changed.wait_for(guard, std::chrono::seconds(10), [this] { return code.has_value(); });
    }
};

ConsoleSpec shell_spec(const std::string& script) {
    return {"t", "/bin/sh", {"-c", script}, "/", {{"GREETING", "hello"}}, 80, 24};
}

TEST(ConsolePty, ExitCodesAndTheLastOutputBeforeTheExit) {
    // In the second case `%.0s` consumes one argument and prints nothing of it, so 5000 numbers
    // from seq give 5000 times "x". In the third the shell ends by signal 15, which is expected as
    // 128 + 15 = 143.
    struct Case {
        std::string script;
        uint32_t code;
        std::string output;
    } cases[] = {
        {"printf \"$GREETING\"; exit 7", 7, "hello"},
        {"printf 'x%.0s' $(seq 1 5000); exit 0", 0, std::string(5000, 'x')},
        {"kill -TERM $$", 128 + 15, ""},
    };
    for (const auto& c : cases) {
        auto sessions = std::make_shared<PtySessions>();
        Ended ended;
        ASSERT_TRUE(open_console_pty(sessions, shell_spec(c.script), ended.on_output(), ended.on_exit()));
        ASSERT_TRUE(ended.wait()) << c.script;
        EXPECT_EQ(*ended.code, std::optional<uint32_t>(c.code)) << c.script;
        EXPECT_EQ(ended.output, c.output) << c.script;
        EXPECT_TRUE(ended.output_before_exit);
        // Nothing is waited for after the exit callback, so the entry has to be gone by the time
        // the exit is reported.
        EXPECT_TRUE(running_console_ids(*sessions).empty());
    }
}

TEST(ConsolePty, AProgramThatCannotStartLeavesNoEntry) {
    TempDir folder;
    auto sessions = std::make_shared<PtySessions>();
    Ended ended;
    ConsoleSpec spec = shell_spec("");
    spec.program = (folder / "no-such-program").string();
    auto started = open_console_pty(sessions, spec, ended.on_output(), ended.on_exit());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "spawn " + spec.program + ": No such file or directory (os error 2)");
    // This file exists but is given no execute bit, which moves the expected failure from error 2,
    // no such file, to error 13, permission denied.
    write_text(folder / "not-executable", "#!/bin/sh\n");
    spec.program = (folder / "not-executable").string();
    started = open_console_pty(sessions, spec, ended.on_output(), ended.on_exit());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "spawn " + spec.program + ": Permission denied (os error 13)");
    EXPECT_TRUE(running_console_ids(*sessions).empty());
}

// What the program finds at its start, whatever the application had blocked or ignored: its own
// session and process group, the console as its controlling terminal, no signal blocked or ignored.
TEST(ConsolePty, TheProgramLeadsItsOwnSessionOnTheConsoleWithSignalsReset) {
    TempDir folder;
    sigset_t usr2, before;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    // A blocked signal and an ignored one both pass through fork and exec, so without a reset in
    // the child the program would show them in its SigBlk and SigIgn masks.
    pthread_sigmask(SIG_BLOCK, &usr2, &before);
    auto ignoring = std::signal(SIGUSR1, SIG_IGN);
    auto sessions = std::make_shared<PtySessions>();
    Ended ended;
    // Of the fields in the stat line, 1 is the process id, 5 its process group, 6 its session, 7
    // the controlling terminal and 8 that terminal's foreground group. Opening /dev/tty succeeds
    // only with a controlling terminal. The final exec keeps the process, so grep reports masks
    // inherited from the shell.
    ConsoleSpec spec = shell_spec("set -- $(cat /proc/$$/stat); echo \"ids $1 $5 $6 $8\"; "
                                  "[ \"$7\" != 0 ] && : </dev/tty && echo terminal; pwd -P; "
                                  "exec grep -E '^Sig(Blk|Ign)' /proc/self/status");
    // `pwd -P` prints the path with symbolic links resolved, so the expected folder has to be
    // resolved too.
    spec.cwd = fs::canonical(folder.path()).string();
    auto started = open_console_pty(sessions, spec, ended.on_output(), ended.on_exit());
    // Both settings are put back before the first assertion, which could leave the test early and
    // pass them on to the tests that follow.
    std::signal(SIGUSR1, ignoring);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(ended.wait());
    // The three back-references demand that group, session and foreground group all equal the
    // process id. Lines end in \r\n because the terminal turns each newline into that pair.
    EXPECT_TRUE(std::regex_search(ended.output, std::regex(R"(ids (\d+) \1 \1 \1\r\n)"))) << ended.output;
    EXPECT_NE(ended.output.find("terminal\r\n" + spec.cwd + "\r\n"), std::string::npos) << ended.output;
    std::smatch masks;
    ASSERT_TRUE(
        std::regex_search(ended.output, masks, std::regex(R"(SigBlk:\t([0-9a-f]+)\r\nSigIgn:\t([0-9a-f]+))")))
        << ended.output;
    EXPECT_EQ(std::stoull(masks[1], nullptr, 16), 0u);
    // The C library's own two signals, which no program of ours catches, are left to it.
    constexpr unsigned long long library_signals = 3ull << 31;
    // Bit n-1 of the mask stands for signal n, so bits 31 and 32 cleared here are signals 32 and
    // 33. An ignored SIGUSR1, signal 10 on common Linux machines, would remain as 0x200.
    EXPECT_EQ(std::stoull(masks[2], nullptr, 16) & ~library_signals, 0u);
}

// The mirror and the emitter run on the reader's thread: what they throw is theirs, and the console
// goes on reading to its end.
TEST(ConsolePty, OutputGoesOnPastACallbackThatThrows) {
    TempDir folder;
    fs::path thrown = folder / "thrown";
    auto sessions = std::make_shared<PtySessions>();
    Ended ended;
    // The program goes on once the first batch has been thrown away.
    auto deliver = [&thrown, record = ended.on_output()](const std::string& id, std::string_view bytes) {
        // The file is both the mark that a batch was thrown away and the signal the script polls
        // for. "b" is printed only once it exists, so it cannot share a batch with "a".
        if (!fs::exists(thrown)) {
            write_text(thrown, "");
            throw std::runtime_error("page gone");
        }
        record(id, bytes);
    };
    // The mirror throws on every batch, not just the first, so "b" also has to get past a failing
    // mirror to be recorded.
    auto mirror = [](const std::string&, std::string_view) { throw std::runtime_error("mirror gone"); };
    ConsoleOutput output(mirror, deliver, std::make_shared<ConsoleFlow>(false));
    ASSERT_TRUE(open_console_pty(sessions,
                                 shell_spec("printf a; while [ ! -e '" + thrown.string() +
                                            "' ]; do sleep 0.02; done; printf b; exit 3"),
                                 output, ended.on_exit()));
    ASSERT_TRUE(ended.wait());
    EXPECT_EQ(*ended.code, std::optional<uint32_t>(3));
    EXPECT_EQ(ended.output, "b");
}

} // namespace
