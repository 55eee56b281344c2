#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "phone/shared/host_request.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Emitter;
class Runtime;

// Requests a phone makes that only the desktop page can answer: each goes out as `phone-do`
// {id, cmd, args} and waits for the page's `phone_done` with that id, or for the time limit. A wait
// holds a timer and a table entry, never a thread; the table's lock is held only to add or take
// one entry.
class PhoneRelays {
public:
    static constexpr std::chrono::milliseconds page_time_limit{25000};

    PhoneRelays(std::shared_ptr<Runtime> runtime, std::shared_ptr<Emitter> pages,
                std::chrono::milliseconds time_limit);

    // Relays `cmd` to the page; `reply` gets the page's answer, or the not-answering text, once, on a
    // runtime thread.
    void relay(std::string cmd, Json args, PhoneAnswer reply);
    // The page's answer to relay `id`; an id nobody waits for (unknown, answered, timed out) is
    // passed over.
    void answer(uint64_t id, bool ok, const Json& result);

    // Relays waiting now.
    size_t waiting() const;

private:
    struct Waiter;
    struct Table; // shared with the timers, which may outlive this object

    std::shared_ptr<Runtime> runtime_;
    std::shared_ptr<Emitter> pages_;
    std::chrono::milliseconds time_limit_;
    std::atomic<uint64_t> next_id_{1};
    std::shared_ptr<Table> table_;
};

inline constexpr std::string_view phone_page_silent =
    "Tallowbrook on the computer is not answering. You can read, but not start or change sessions.";
