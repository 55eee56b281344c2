#pragma once

#include "sessions/hook_channel.hpp"

#include <chrono>
#include <memory>

class EditsState;
class Emitter;
class HistoryState;
class TurnsFolder;

// What the hook-event worker shares with the rest of the application.
struct HookWorkerHandles {
    std::shared_ptr<Emitter> app; // tells the pages "turn-update"
    std::shared_ptr<TurnsFolder> turns;
    std::shared_ptr<HistoryState> history;
    std::shared_ptr<EditsState> edits;
};

// The body of the one thread that consumes the hook server's channel: turns begin at a prompt and
// at the first edit in another repository, end at "Stop" and "SessionEnd"; edits are recorded. Each
// session's events are handled in the order sent, on threads of their own, several sessions at once.
// Every message's reply is answered, also when its handling fails. Returns when the channel is
// closed and empty.
void hook_event_loop(HookReceiver receiver, HookWorkerHandles handles);

// Waits, at most `limit`, until the worker has handled every event sent before this call: the
// events the hook server has accepted are recorded before the application writes its files at quit.
void wait_for_hook_events(const HookSender& events, std::chrono::milliseconds limit);
