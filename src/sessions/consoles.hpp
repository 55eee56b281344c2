#pragma once

#include "core/result.hpp"
#include "platform/pty.hpp"
#include "sessions/console_flow.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class Emitter;

// Claude Code's own session variables: a console must not look like a session started by another one.
inline constexpr std::array<std::string_view, 11> CLAUDE_ENV_STRIP = {
    "CLAUDECODE",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_EXECPATH",
    "CLAUDE_CODE_MESSAGING_SOCKET",
    "CLAUDE_CODE_MESSAGING_TOKEN",
    "CLAUDE_CODE_SESSION_ATTENDED",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_SSE_PORT",
    "CLAUDE_EFFORT",
    "CLAUDE_PID",
};

// The controlling side of a console as its entry holds it: releasing it hangs the terminal up, which
// ends the console's output once what it held has been read.
class PtyMaster {
public:
    explicit PtyMaster(std::shared_ptr<Pty> pty) : pty_(std::move(pty)) {}
    PtyMaster(PtyMaster&&) = default;
    PtyMaster& operator=(PtyMaster&& other);
    ~PtyMaster();

    Result<void> resize(uint16_t cols, uint16_t rows) { return pty_->resize(cols, rows); }
    const Pty* pty() const { return pty_.get(); }

private:
    std::shared_ptr<Pty> pty_;
};

// One running console.
struct PtySession {
    std::optional<uint32_t> pid;
    PtyMaster master;
    std::shared_ptr<Pty> writer;
    ProcessTreeKiller killer;
    std::shared_ptr<ConsoleFlow> flow; // what the pages still have to acknowledge
};

// Tab id -> running console. Entries come at a console's start and leave only through its exit waiter.
struct PtySessions {
    std::mutex lock;
    std::unordered_map<std::string, PtySession> sessions;
};

// What a console tells the terminal mirror of the phones; the application supplies it.
class ConsoleListener {
public:
    virtual ~ConsoleListener() = default;
    virtual void console_size(const std::string& id, uint16_t cols, uint16_t rows, bool new_tab) = 0;
    virtual void console_removed(const std::string& id) = 0;
    // Every read of the console's output; `flow` is the console's, for the listener to hold it
    // while its own readers are behind.
    virtual void console_output(const std::string& id, std::string_view bytes,
                                const std::shared_ptr<ConsoleFlow>& flow) = 0;
};

using ConsoleOutputCallback = std::function<void(const std::string& id, std::string_view bytes)>;
using ConsoleBatchCallback = std::function<void(const std::string& id, const ConsoleText& batch)>;

// Where a console's output goes: every read to `on_read` (the phones' mirror), batches to `deliver`
// (the pages), held back by `flow` while the pages have too much unacknowledged.
struct ConsoleOutput {
    ConsoleOutputCallback on_read;
    ConsoleBatchCallback deliver;
    std::shared_ptr<ConsoleFlow> flow;

    ConsoleOutput(ConsoleOutputCallback on_read, ConsoleBatchCallback deliver,
                  std::shared_ptr<ConsoleFlow> flow)
        : on_read(std::move(on_read)), deliver(std::move(deliver)), flow(std::move(flow)) {}
    ConsoleOutput(ConsoleOutputCallback on_read, ConsoleOutputCallback deliver,
                  std::shared_ptr<ConsoleFlow> flow)
        : ConsoleOutput(std::move(on_read), texts_only(std::move(deliver)), std::move(flow)) {}
    // Batches only, never held back.
    ConsoleOutput(ConsoleOutputCallback deliver) // NOLINT: a plain callback is the common case
        : deliver(texts_only(std::move(deliver))), flow(std::make_shared<ConsoleFlow>(false)) {}

private:
    static ConsoleBatchCallback texts_only(ConsoleOutputCallback deliver) {
        return [deliver = std::move(deliver)](const std::string& id, const ConsoleText& batch) {
            deliver(id, batch.text);
        };
    }
};
using ConsoleExitCallback = std::function<void(const std::string& id, std::optional<uint32_t> code)>;

struct ConsoleSpec {
    std::string id;
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env; // set after every other rule
    uint16_t cols = 0;
    uint16_t rows = 0;
};

// What the pages ask for in `session_spawn`.
struct ConsoleRequest {
    std::string id;
    std::string cwd;
    std::vector<std::string> args;
    uint16_t cols = 0;
    uint16_t rows = 0;
};

// Starts the `claude` console of a tab. `settings_file` is the session hooks file to pass, when the
// application's hooks are not installed in the user's settings.
Result<void> spawn_claude_console(const std::shared_ptr<Emitter>& app,
                                  const std::shared_ptr<ConsoleListener>& mirror,
                                  const std::shared_ptr<PtySessions>& sessions, const ConsoleRequest& request,
                                  const std::optional<std::string>& settings_file);

Result<void> open_console_pty(const std::shared_ptr<PtySessions>& sessions, const ConsoleSpec& spec,
                              ConsoleOutput output, ConsoleExitCallback on_exit);

// The page's arguments with "--settings <file>" in front of the first "--" (or at the end).
std::vector<std::string> console_args_with_settings(std::vector<std::string> args,
                                                    const std::optional<std::string>& settings_file);

// The argument list as the spawn log line shows it: names, system prompts and the prompt left out.
std::string masked_args_for_log(const std::vector<std::string>& args);

// `env` without CLAUDE_ENV_STRIP: what every `claude` child starts from.
std::vector<std::string> without_claude_session_variables(std::vector<std::string> env);

// The child's environment: `base` without CLAUDE_ENV_STRIP, with TERM and COLORTERM, then `extra`.
std::vector<std::string> console_environment(std::vector<std::string> base,
                                             const std::vector<std::pair<std::string, std::string>>& extra);

// Reads to the mirror, batches to the pages, paced when the pages acknowledge.
ConsoleOutput console_output(std::shared_ptr<Emitter> app, std::shared_ptr<ConsoleListener> mirror);
ConsoleExitCallback console_exit_callback(std::shared_ptr<Emitter> app,
                                          std::shared_ptr<ConsoleListener> mirror);

Result<void> console_write(PtySessions& sessions, const std::string& id, std::string_view bytes);
// The pages have written `bytes` more of the console's output, have it in view or not when they
// say, and would keep `keep` plain lines of what follows (0: they cannot say); an unknown id is no
// error (it ended).
void console_acknowledge(PtySessions& sessions, const std::string& id, uint64_t bytes,
                         std::optional<bool> shown = std::nullopt, size_t keep = 0);
Result<void> console_resize(PtySessions& sessions, ConsoleListener& mirror, const std::string& id,
                            uint16_t cols, uint16_t rows);
Result<void> console_kill(PtySessions& sessions, const std::string& id);
std::vector<std::string> running_console_ids(PtySessions& sessions);
void kill_all_consoles(PtySessions& sessions);
