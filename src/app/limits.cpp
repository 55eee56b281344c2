/*
 * Starts from the default limits and replaces those for which an environment variable holds a
 * usable whole number; an unset or unusable variable leaves its default in place.
 */
#include "app/limits.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace {

std::optional<long long> whole_number_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value)
        return std::nullopt;
    std::string_view text(value);
    long long number = 0;
    // The whole text must be digits: "250" and "0" are taken, while "", "250ms", "-5" and a number
    // too large for long long count as not set.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 0)
        return std::nullopt;
    return number;
}

std::optional<std::chrono::milliseconds> milliseconds_from(const char* variable) {
    if (auto ms = whole_number_from(variable))
        return std::chrono::milliseconds(*ms);
    return std::nullopt;
}

} // namespace

ServiceLimits test_limits_from_environment() {
    ServiceLimits limits;
    limits.jobs.timeout_unit = milliseconds_from("TB_TEST_JOB_MINUTE_MS").value_or(limits.jobs.timeout_unit);
    limits.phone_page = milliseconds_from("TB_TEST_PHONE_PAGE_MS").value_or(limits.phone_page);
    limits.update_first_check = milliseconds_from("TB_TEST_UPDATE_FIRST_CHECK_MS");
    limits.hook_edit_wait = milliseconds_from("TB_TEST_HOOK_EDIT_WAIT_MS").value_or(limits.hook_edit_wait);
    // One value fills both of git's deadlines.
    if (auto git_reads = milliseconds_from("TB_TEST_GIT_READ_MS"))
        limits.git = {*git_reads, *git_reads};
    // Shifting by 20 turns megabytes into bytes: 512 becomes 536870912.
    if (auto megabytes = whole_number_from("TB_TEST_GIT_MEMORY_MB"))
        limits.git_memory = static_cast<uint64_t>(*megabytes) << 20;
    return limits;
}
