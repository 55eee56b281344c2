#pragma once

#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Pushes named events (kebab-case) with JSON payloads to the pages. Callable from any thread;
// events from one thread arrive in the order they were emitted.
class Emitter {
public:
    virtual ~Emitter() = default;
    virtual void emit(std::string_view event, const Json& payload) = 0;

    // One batch of a console's output, carried to the pages in a cheaper form than "pty-output"
    // {id, data: base64} with the same meaning: its text, the count of output bytes it stands for
    // (which the pages acknowledge) and where its plain text ends. False when this emitter has none:
    // the caller then emits the event itself.
    virtual bool emit_console_output(std::string_view /*id*/, std::string_view /*text*/, uint64_t /*bytes*/,
                                     size_t /*plain_end*/) {
        return false;
    }

    // True when the pages acknowledge console output (`session_ack`), so a console may hold its
    // program back until they catch up. Without it output is never held.
    virtual bool paces_console_output() const { return false; }
};
