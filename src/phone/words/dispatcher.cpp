#include "phone/words/dispatcher.hpp"

#include "core/applog.hpp"
#include "core/runtime.hpp"
#include "phone/shared/gateway_shared.hpp"
#include "phone/words/words.hpp"

#include <exception>
#include <string_view>

namespace {

struct WordEntry {
    std::string_view word;
    PhoneWord run;
};

// Every word the gateway passes on.
constexpr WordEntry words[] = {
    {"doc", phone_doc},
    {"docs", phone_docs},
    {"doc_search", phone_doc_search},
    {"doc_image", phone_doc_image},
    {"repo", phone_repo},
    {"repos", phone_repos},
    {"diff", phone_diff},
    {"jobs", phone_jobs},
    {"job_runs", phone_job_runs},
    {"turns", phone_turns},
    {"turn_diff", phone_turn_diff},
    {"usage", phone_usage},
    {"search", phone_search},
    {"activity", phone_activity},
    {"roadmaps", phone_roadmaps},
    {"push_test", phone_push_test},
    {"photo", phone_photo},
    {"places", phone_places},
    {"templates", phone_templates},
    {"stage", phone_stage},
    {"commit", phone_commit},
    {"git", phone_git},
    {"run_job", phone_run_job},
    {"revert", phone_revert},
    {"restore", phone_restore},
    {"start", phone_start},
    {"resume", phone_resume},
    {"rename", phone_rename},
    {"end", phone_end},
};

PhoneWord find_word(std::string_view word) {
    for (const WordEntry& entry : words)
        if (entry.word == word)
            return entry.run;
    return nullptr;
}

// A body that throws still answers the phone, whose next request waits for this one.
template <typename Job>
PhoneStep answered(std::string_view word, Job&& job) {
    try {
        return job();
    } catch (const std::exception& error) {
        log_error("phone: " + std::string(word) + " failed: " + error.what());
    } catch (...) {
        log_error("phone: " + std::string(word) + " failed");
    }
    return Result<Json>(fail("The computer could not do that."));
}

// Runs on a blocking thread: the outcome goes to the phone, a relay to the page (and what follows
// its answer) waits without a thread.
void finish_step(std::shared_ptr<const PhoneDesk> desk, std::string word, PhoneStep step, PhoneAnswer done) {
    auto* relay = std::get_if<PageRelay>(&step);
    if (!relay) {
        done(std::get<Result<Json>>(std::move(step)));
        return;
    }
    desk->relays->relay(std::move(relay->cmd), std::move(relay->args),
                        [desk, word = std::move(word), then = std::move(relay->then),
                         done = std::move(done)](Result<Json> answer) mutable {
                            if (!then || !answer) {
                                done(std::move(answer));
                                return;
                            }
                            desk->runtime->post_blocking([desk, word = std::move(word),
                                                          then = std::move(then), answer = std::move(*answer),
                                                          done = std::move(done)]() mutable {
                                PhoneStep next = answered(word, [&] { return then(answer); });
                                finish_step(desk, std::move(word), std::move(next), std::move(done));
                            });
                        });
}

} // namespace

void phone_request_dispatch(std::shared_ptr<const PhoneDesk> desk, std::string word, Json args,
                            PhoneAnswer done) {
    PhoneCall call{desk, args.is_object() ? std::move(args) : Json::object(), desk->gateway->roots()};
    PhoneWord run = find_word(word);
    if (!run) {
        done(fail(std::string(phone_cannot)));
        return;
    }
    desk->runtime->post_blocking(
        [call = std::move(call), run, word = std::move(word), done = std::move(done)]() mutable {
            PhoneStep step = answered(word, [&] { return run(call); });
            finish_step(call.desk, std::move(word), std::move(step), std::move(done));
        });
}
