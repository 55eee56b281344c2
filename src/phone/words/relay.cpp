/*
 * Pairs each request sent to the page with whatever ends it. `relay` files a waiter in the table
 * under a fresh id, emits the event and then starts a timer; `answer` and the timer both take the
 * waiter out by that id and settle it. The table's lock guards the map, while the waiter's own
 * flag decides between two outcomes that meet.
 */
#include <utility>

#include "phone/words/relay.hpp"

#include "core/events.hpp"
#include "core/runtime.hpp"

#include <boost/asio/steady_timer.hpp>

#include <map>
#include <mutex>

struct PhoneRelays::Waiter {
    explicit Waiter(boost::asio::io_context& io, PhoneAnswer reply) : timer(io), reply(std::move(reply)) {}

    // The first outcome wins; the reply runs on the runtime, never on the thread that settles.
    void settle(Runtime& runtime, Result<Json> outcome) {
        // `exchange` hands back the old value, so of two threads arriving together exactly one
        // sees false and moves `reply` out.
        if (settled.exchange(true))
            return;
        runtime.post([reply = std::move(reply), outcome = std::move(outcome)]() mutable {
            reply(std::move(outcome));
        });
    }

    boost::asio::steady_timer timer;
    std::atomic<bool> settled{false};
    PhoneAnswer reply;
};

struct PhoneRelays::Table {
    std::mutex lock;
    std::map<uint64_t, std::shared_ptr<Waiter>> waiting;

    // Finding and erasing happen under one lock, so an id yields its waiter to one caller and null
    // to a later one.
    std::shared_ptr<Waiter> take(uint64_t id) {
        std::lock_guard guard(lock);
        auto found = waiting.find(id);
        if (found == waiting.end())
            return nullptr;
        auto waiter = std::move(found->second);
        waiting.erase(found);
        return waiter;
    }
};

PhoneRelays::PhoneRelays(std::shared_ptr<Runtime> runtime, std::shared_ptr<Emitter> pages,
                         std::chrono::milliseconds time_limit)
    : runtime_(std::move(runtime)), pages_(std::move(pages)), time_limit_(time_limit),
      table_(std::make_shared<Table>()) {}

void PhoneRelays::relay(std::string cmd, Json args, PhoneAnswer reply) {
    uint64_t id = next_id_.fetch_add(1);
    auto waiter = std::make_shared<Waiter>(runtime_->io(), std::move(reply));
    {
        // The entry must be in the table before the event goes out, or a quick answer would find
        // nobody waiting.
        std::lock_guard guard(table_->lock);
        table_->waiting[id] = waiter;
    }
    Json event = Json::object();
    event["id"] = id;
    event["cmd"] = std::move(cmd);
    event["args"] = std::move(args);
    // Without an emitter nothing is sent, and the relay ends through its time limit.
    if (pages_)
        pages_->emit("phone-do", event);
    waiter->timer.expires_after(time_limit_);
    // The timer keeps the waiter alive; after an answer it still fires and finds it settled. It holds
    // the runtime weakly, so a timer pending when the runtime ends keeps nothing alive.
    waiter->timer.async_wait(
        [runtime = std::weak_ptr<Runtime>(runtime_), table = table_, waiter, id](const auto&) {
            (void)table->take(id);
            if (auto alive = runtime.lock())
                waiter->settle(*alive, fail(std::string(phone_page_silent)));
        });
}

void PhoneRelays::answer(uint64_t id, bool ok, const Json& result) {
    std::shared_ptr<Waiter> waiter = table_->take(id);
    if (!waiter)
        return;
    // A refusal keeps the page's own words when they are a string; another kind of value gets the
    // general text.
    if (ok)
        waiter->settle(*runtime_, result);
    else if (result.is_string())
        waiter->settle(*runtime_, fail(result.get<std::string>()));
    else
        waiter->settle(*runtime_, fail("The computer could not do that."));
}

size_t PhoneRelays::waiting() const {
    std::lock_guard guard(table_->lock);
    return table_->waiting.size();
}
