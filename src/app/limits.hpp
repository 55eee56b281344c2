#pragma once

#include "git/runner.hpp"
#include "jobs/run_limits.hpp"
#include "phone/words/relay.hpp"
#include "sessions/hook_request.hpp"

#include <chrono>
#include <optional>

// The services' time limits, which tests shorten.
struct ServiceLimits {
    JobRunLimits jobs;
    std::chrono::milliseconds phone_page = PhoneRelays::page_time_limit;
    std::chrono::milliseconds hook_edit_wait = ::hook_edit_wait;
    std::optional<std::chrono::milliseconds> update_first_check; // none: the page's own delay
    GitDeadlines git;
    uint64_t git_memory = git_memory_limit_default;
};

// The default limits with those the environment gives in whole milliseconds: TB_TEST_JOB_MINUTE_MS,
// TB_TEST_PHONE_PAGE_MS, TB_TEST_UPDATE_FIRST_CHECK_MS, TB_TEST_HOOK_EDIT_WAIT_MS (lengthened, so that a
// loaded machine keeps an edit's hook waiting for its snapshot), TB_TEST_GIT_READ_MS (git's reads and the
// snapshot store's runs alike), and in whole MB TB_TEST_GIT_MEMORY_MB. Only the test driver and a window
// under automation read them.
ServiceLimits test_limits_from_environment();
