#include "app/limits.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace {

std::optional<std::chrono::milliseconds> milliseconds_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value)
        return std::nullopt;
    std::string_view text(value);
    long long ms = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error != std::errc() || end != text.data() + text.size() || ms < 0)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

} // namespace

ServiceLimits test_limits_from_environment() {
    ServiceLimits limits;
    limits.jobs.timeout_unit = milliseconds_from("TB_TEST_JOB_MINUTE_MS").value_or(limits.jobs.timeout_unit);
    limits.phone_page = milliseconds_from("TB_TEST_PHONE_PAGE_MS").value_or(limits.phone_page);
    limits.update_first_check = milliseconds_from("TB_TEST_UPDATE_FIRST_CHECK_MS");
    limits.hook_edit_wait = milliseconds_from("TB_TEST_HOOK_EDIT_WAIT_MS").value_or(limits.hook_edit_wait);
    if (auto git_reads = milliseconds_from("TB_TEST_GIT_READ_MS"))
        limits.git = {*git_reads, *git_reads};
    return limits;
}
