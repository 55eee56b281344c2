#include "phone/words/dispatcher.hpp"

#include "core/applog.hpp"
#include "core/runtime.hpp"
#include "git/runner.hpp"
#include "phone/shared/gateway_shared.hpp"
#include "phone/words/table.hpp"
#include "phone/words/words.hpp"

#include <exception>
#include <string_view>

namespace {

// A body that throws still answers the phone, whose next request waits for this one. Its git reads
// end within one read deadline, as a command's do.
template <typename Job>
PhoneStep answered(std::string_view word, Job&& job) {
    GitCallDeadlines deadlines;
    try {
        return job();
    } catch (const std::exception& error) {
        log_error("phone: " + std::string(word) + " failed: " + error.what());
    } catch (...) {
        log_error("phone: " + std::string(word) + " failed");
    }
    return Result<Json>(fail("The computer could not do that."));
}

// Runs in the word's lane: the outcome goes to the phone, a relay to the page waits without a
// thread, and what follows the page's answer runs in the lane again.
void finish_step(std::shared_ptr<const PhoneDesk> desk, std::string word, std::string lane, PhoneStep step,
                 PhoneAnswer done) {
    auto* relay = std::get_if<PageRelay>(&step);
    if (!relay) {
        done(std::get<Result<Json>>(std::move(step)));
        return;
    }
    desk->relays->relay(std::move(relay->cmd), std::move(relay->args),
                        [desk, word = std::move(word), lane = std::move(lane), then = std::move(relay->then),
                         done = std::move(done)](Result<Json> answer) mutable {
                            if (!then || !answer) {
                                done(std::move(answer));
                                return;
                            }
                            desk->runtime->post_in_lane(
                                lane, [desk, word = std::move(word), lane, then = std::move(then),
                                       answer = std::move(*answer), done = std::move(done)]() mutable {
                                    PhoneStep next = answered(word, [&] { return then(answer); });
                                    finish_step(desk, std::move(word), std::move(lane), std::move(next),
                                                std::move(done));
                                });
                        });
}

} // namespace

void phone_request_dispatch(std::shared_ptr<const PhoneDesk> desk, std::string word, Json args,
                            PhoneAnswer done) {
    PhoneCall call{desk, args.is_object() ? std::move(args) : Json::object(), desk->gateway->roots()};
    const PhoneWordEntry* entry = phone_word(word);
    const PhoneDeskWord* found = entry ? std::get_if<PhoneDeskWord>(&entry->body) : nullptr;
    if (!found) {
        done(fail(std::string(phone_cannot)));
        return;
    }
    std::string lane = lane_name(entry->lane, "phone " + word, call.args);
    desk->runtime->post_in_lane(lane, [call = std::move(call), run = *found, word = std::move(word), lane,
                                       done = std::move(done)]() mutable {
        PhoneStep step = answered(word, [&] { return run(call); });
        finish_step(call.desk, std::move(word), std::move(lane), std::move(step), std::move(done));
    });
}
