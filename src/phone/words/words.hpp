#pragma once

// The phone's words that the gateway relays to the desk (the table in table.cpp names them), behind
// phone_request_dispatch: each runs on a blocking thread and either answers or hands the dispatcher
// a relay to the page with what to make of the page's answer.

#include "core/json.hpp"
#include "core/result.hpp"
#include "phone/words/desk.hpp"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct PhoneCall {
    std::shared_ptr<const PhoneDesk> desk;
    Json args;
    std::vector<std::string> roots; // the workspace roots when the request came in
};

struct PageRelay;
using PhoneStep = std::variant<Result<Json>, PageRelay>;

struct PageRelay {
    std::string cmd;
    Json args;
    // Runs on a blocking thread with the page's answer: the outcome, or one more relay. None passes
    // the answer on as it stands.
    std::function<PhoneStep(const Json& answer)> then;
};
using PhoneDeskWord = PhoneStep (*)(const PhoneCall& call);

// Read words.
PhoneStep phone_repo(const PhoneCall& call);
PhoneStep phone_repos(const PhoneCall& call);
PhoneStep phone_diff(const PhoneCall& call);
PhoneStep phone_jobs(const PhoneCall& call);
PhoneStep phone_job_runs(const PhoneCall& call);
PhoneStep phone_turns(const PhoneCall& call);
PhoneStep phone_turn_diff(const PhoneCall& call);
PhoneStep phone_usage(const PhoneCall& call);
PhoneStep phone_search(const PhoneCall& call);
PhoneStep phone_activity(const PhoneCall& call);
PhoneStep phone_roadmaps(const PhoneCall& call);

// Documents words: the page's Docs scope first.
PhoneStep phone_docs(const PhoneCall& call);
PhoneStep phone_doc(const PhoneCall& call);
PhoneStep phone_doc_search(const PhoneCall& call);
PhoneStep phone_doc_image(const PhoneCall& call);

// Action words.
PhoneStep phone_stage(const PhoneCall& call);
PhoneStep phone_commit(const PhoneCall& call);
PhoneStep phone_git(const PhoneCall& call);
PhoneStep phone_run_job(const PhoneCall& call);
PhoneStep phone_revert(const PhoneCall& call);
PhoneStep phone_restore(const PhoneCall& call);
PhoneStep phone_push_test(const PhoneCall& call);

// Session words, relayed to the page after their checks.
PhoneStep phone_start(const PhoneCall& call);
PhoneStep phone_resume(const PhoneCall& call);
PhoneStep phone_rename(const PhoneCall& call);
PhoneStep phone_end(const PhoneCall& call);

// The photo store's word.
PhoneStep phone_photo(const PhoneCall& call);

// What a start may begin from: the folders and the page's templates inside the workspaces, and the
// checks of a start from the template `id` before it is relayed.
PhoneStep phone_places(const PhoneCall& call);
PhoneStep phone_templates(const PhoneCall& call);
PhoneStep phone_start_from_template(const PhoneCall& call, std::string id);

// A word of the table that this computer does not carry out.
PhoneStep phone_refused(const PhoneCall& call);

inline constexpr std::string_view phone_cannot = "That cannot be done from a phone.";
// The characters of a start's first message that are relayed.
inline constexpr size_t phone_prompt_max = 20000;
