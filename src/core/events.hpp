#pragma once

#include "core/json.hpp"

#include <string_view>

// Pushes named events (kebab-case) with JSON payloads to the pages. Callable from any thread;
// events from one thread arrive in the order they were emitted.
class Emitter {
public:
    virtual ~Emitter() = default;
    virtual void emit(std::string_view event, const Json& payload) = 0;
};
