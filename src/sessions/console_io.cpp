// A running console: its output and exit threads, and the commands that type into, resize and end it.
#include "core/applog.hpp"
#include "core/events.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "sessions/console_threads.hpp"
#include "sessions/consoles.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

namespace {

constexpr size_t chunk_size = 16384;
// How long the exit report waits for the reader to pass on the last output.
constexpr auto last_output_wait = std::chrono::seconds(3);
constexpr uint16_t min_cols = 10;
constexpr uint16_t min_rows = 2;

// Rounds up: 0.4 ms cut to 0 would make the reader spin until the time had really come.
int wait_ms(ConsoleFlow::Clock::duration left) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// A negative time means no deadline, so it loses to any other: -1 and 40 give 40, 12 and 40 give
// 12.
int earliest(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

// A fault in the phones' mirror or in the pages' emitter must not stop the console's output; the
// first one of a console is logged.
template <typename Callback, typename Output>
void hand_on(const Callback& callback, const std::string& id, const Output& bytes, bool& reported) {
    std::string reason;
    try {
        callback(id, bytes);
        return;
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown exception";
    }
    if (!std::exchange(reported, true))
        log_error("pty-read-" + id + ": output not passed on: " + reason);
}

// Reads never wait for the pages; only a console the pages are far behind stops taking output.
void console_reader_loop(const std::string& id, std::shared_ptr<Pty> reader, ConsoleOutput output,
                         std::promise<void> done) {
    using Clock = ConsoleFlow::Clock;
    std::vector<char> buffer(chunk_size);
    ConsoleFlow& flow = *output.flow;
    bool reported = false;
    // The flow is shared with others and may outlive this loop; a weak pointer keeps its callback
    // from holding the terminal open.
    flow.on_resume([weak = std::weak_ptr<Pty>(reader)] {
        if (auto pty = weak.lock())
            pty->wake();
    });
    // The bytes are counted before they are handed on, so an acknowledgement that comes back at
    // once finds them already there. Both lambdas refer to locals of this function, which is sound
    // because the batch ends with it.
    ConsoleBatch batch(
        [&](const ConsoleText& text) {
            flow.delivered(text.bytes, Clock::now(), text.plain_end == text.text.size());
            hand_on(output.deliver, id, text, reported);
        },
        [&flow] { return flow.road(); });
    int due = -1;
    for (;;) {
        Clock::time_point now = Clock::now();
        bool holding = flow.holding(now);
        // A held reader wakes for the batch that is due or for the end of the hold, whichever is
        // sooner: 12 ms due and 4.3 ms of hold give 5 ms. At least 1 ms is waited, as the hold may
        // run out between the two calls.
        int timeout = holding ? earliest(due, std::max(1, wait_ms(flow.hold_left(now)))) : due;
        // While held, the call still waits and can be woken, but is told not to take output; what
        // the program writes then backs up in the terminal and slows it.
        PtyRead got = reader->read(buffer, timeout, !holding);
        if (got.ended)
            break;
        // The read may have waited long, so the time taken before it is stale.
        now = Clock::now();
        if (got.size > 0) {
            std::string_view bytes(buffer.data(), got.size);
            // The mirror gets the bytes of each read as they came, before the batch can delay them
            // or leave lines out.
            if (output.on_read)
                hand_on(output.on_read, id, bytes, reported);
            batch.add(bytes, now);
        }
        // Runs after a timeout or a wake too, since a waiting batch may be due without new bytes.
        due = batch.deliver_due(now);
    }
    // The remaining output goes out before the promise is kept; the exit waiter relies on this
    // order to report the exit last.
    batch.deliver_all(Clock::now());
    done.set_value();
}

// The order matters: wait for the process, drop the session entry, give the reader time to finish,
// then report. That way the pages normally get the last output before they hear of the exit.
void console_exit_waiter(const std::string& id, pid_t pid, std::shared_ptr<const std::atomic<bool>> killed,
                         std::shared_ptr<PtySessions> sessions, ConsoleExitCallback on_exit,
                         std::future<void> reader_done) {
    std::optional<uint32_t> code = pty_wait_exit(pid, *killed);
    {
        // Releasing the entry hangs the terminal up, which lets the reader finish. An entry that a later
        // start put under the same id is not ours to remove.
        std::lock_guard guard(sessions->lock);
        auto found = sessions->sessions.find(id);
        if (found != sessions->sessions.end() && found->second.pid == static_cast<uint32_t>(pid))
            sessions->sessions.erase(found);
    }
    // The wait is bounded, so a reader that does not finish delays the exit report by three
    // seconds at most.
    reader_done.wait_for(last_output_wait);
    on_exit(id, code);
}

} // namespace

Result<void> start_console_threads(ConsoleThreads threads) {
    // The threads' jobs must be copyable: the promise and its future travel in shared boxes.
    auto reader_done = std::make_shared<std::promise<void>>();
    auto reader_finished = std::make_shared<std::future<void>>(reader_done->get_future());
    // Copied first, because the jobs below move other members out of `threads` and both need the
    // id.
    std::string id = threads.id;
    // The job moves the promise out of its box, so it can run just once. If this thread cannot be
    // started, the function returns before the second one.
    TRY_VOID(start_detached_thread(
        "pty-read-" + id, [id, pty = std::move(threads.reader), output = std::move(threads.output),
                           reader_done] { console_reader_loop(id, pty, output, std::move(*reader_done)); }));
    return start_detached_thread("pty-wait-" + id, [id, pid = threads.pid, killed = std::move(threads.killed),
                                                    sessions = std::move(threads.sessions),
                                                    on_exit = std::move(threads.on_exit), reader_finished] {
        console_exit_waiter(id, pid, killed, sessions, on_exit, std::move(*reader_finished));
    });
}

// One flow is shared by the mirror, which can hold and resume it, and by the reader, which obeys
// it. The session entry needs the same one for acknowledgements to count.
ConsoleOutput console_output(std::shared_ptr<Emitter> app, std::shared_ptr<ConsoleListener> mirror) {
    // With an emitter that does not pace, delivered and acknowledge do nothing and the pages
    // cannot cause a hold; the mirror still can.
    auto flow = std::make_shared<ConsoleFlow>(app->paces_console_output());
    auto on_read = [mirror = std::move(mirror), flow](const std::string& id, std::string_view bytes) {
        mirror->console_output(id, bytes, flow);
    };
    auto deliver = [app = std::move(app)](const std::string& id, const ConsoleText& batch) {
        // False means the emitter did not take the batch in this form, so it goes as a JSON event
        // instead, in base64 because terminal output may hold bytes that a JSON string cannot.
        if (app->emit_console_output(id, batch.text, batch.bytes, batch.plain_end))
            return;
        Json payload = Json::object();
        payload["id"] = id;
        payload["data"] = base64_encode(batch.text);
        app->emit("pty-output", payload);
    };
    return ConsoleOutput(std::move(on_read), std::move(deliver), std::move(flow));
}

ConsoleExitCallback console_exit_callback(std::shared_ptr<Emitter> app,
                                          std::shared_ptr<ConsoleListener> mirror) {
    // The mirror drops the console before the pages hear of its end. An unknown exit code travels
    // as null, which keeps it apart from code 0.
    return [app = std::move(app), mirror = std::move(mirror)](const std::string& id,
                                                              std::optional<uint32_t> code) {
        log_info("exit  " + short_id(id) +
                 " code=" + (code ? "Some(" + std::to_string(*code) + ")" : "None"));
        mirror->console_removed(id);
        Json payload = Json::object();
        payload["id"] = id;
        payload["code"] = code ? Json(*code) : Json(nullptr);
        app->emit("pty-exit", payload);
    };
}

Result<void> console_write(PtySessions& sessions, const std::string& id, std::string_view bytes) {
    // Held through the write, so the exit waiter cannot remove the entry while its writer is in
    // use.
    std::lock_guard guard(sessions.lock);
    auto found = sessions.sessions.find(id);
    if (found == sessions.sessions.end())
        return fail("no session " + id);
    // What the terminal does not take at once is queued and carried by the output thread.
    if (auto written = found->second.writer->write(bytes); !written)
        return fail("write: " + written.error());
    return {};
}

void console_acknowledge(PtySessions& sessions, const std::string& id, uint64_t bytes,
                         std::optional<bool> shown, size_t keep) {
    std::lock_guard guard(sessions.lock);
    auto found = sessions.sessions.find(id);
    // An acknowledgement may arrive after the console has ended, so an unknown id is passed over
    // in silence.
    if (found == sessions.sessions.end() || !found->second.flow)
        return;
    // The reader may be asleep with reading off; without the wake it would go on only when its
    // timeout ran out, up to five seconds later.
    if (found->second.flow->acknowledge(bytes, ConsoleFlow::Clock::now(), shown, keep))
        found->second.writer->wake();
}

Result<void> console_resize(PtySessions& sessions, ConsoleListener& mirror, const std::string& id,
                            uint16_t cols, uint16_t rows) {
    {
        std::lock_guard guard(sessions.lock);
        auto found = sessions.sessions.find(id);
        if (found == sessions.sessions.end())
            return fail("no session " + id);
        // Sizes too small are raised, not refused: a request for 4 by 1 sets the terminal to 10 by
        // 2.
        if (auto resized = found->second.master.resize(std::max(cols, min_cols), std::max(rows, min_rows));
            !resized)
            return fail("resize: " + resized.error());
    }
    // Called after the lock is released, so the mirror may come back to the sessions without a
    // deadlock.
    mirror.console_size(id, cols, rows, false);
    return {};
}

Result<void> console_kill(PtySessions& sessions, const std::string& id) {
    std::lock_guard guard(sessions.lock);
    auto found = sessions.sessions.find(id);
    // A console already gone counts as killed, so asking twice is no failure.
    if (found == sessions.sessions.end())
        return {};
    // The entry stays in the map; the exit waiter removes it once the process has ended.
    if (auto killed = found->second.killer.kill(); !killed)
        return fail("kill: " + killed.error());
    return {};
}

// A copy taken under the lock: a console in it may have ended by the time the caller looks it up.
std::vector<std::string> running_console_ids(PtySessions& sessions) {
    std::lock_guard guard(sessions.lock);
    std::vector<std::string> ids;
    ids.reserve(sessions.sessions.size());
    for (const auto& [id, session] : sessions.sessions)
        ids.push_back(id);
    return ids;
}

// Entries are not erased here, which also keeps the loop's iterators valid; each console's exit
// waiter removes its own after this lock is released.
void kill_all_consoles(PtySessions& sessions) {
    std::lock_guard guard(sessions.lock);
    for (auto& [id, session] : sessions.sessions)
        session.killer.kill_now();
}
