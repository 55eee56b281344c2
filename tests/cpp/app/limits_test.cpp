// The services' time limits: the application's own, and the shorter ones a test environment gives.
#include "app/limits.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// Calls test_limits_from_environment with the variables unset, then valid, then unusable, and
// compares the limits returned. The environment belongs to the whole process, so the fixture
// clears the variables before and after each test.
constexpr const char* variables[] = {"TB_TEST_JOB_MINUTE_MS", "TB_TEST_PHONE_PAGE_MS",
                                     "TB_TEST_UPDATE_FIRST_CHECK_MS", "TB_TEST_HOOK_EDIT_WAIT_MS"};

class ServiceLimitsTest : public ::testing::Test {
protected:
    void SetUp() override { set_all(nullptr); }
    void TearDown() override { set_all(nullptr); }

    // A null pointer removes the variables, while "" leaves them set but empty; both must lead to
    // the defaults.
    void set_all(const char* value) {
        for (const char* variable : variables)
            value ? ::setenv(variable, value, 1) : ::unsetenv(variable);
    }
};

TEST_F(ServiceLimitsTest, TheApplicationsOwnUnlessTheEnvironmentGivesWholeMilliseconds) {
    ServiceLimits own = test_limits_from_environment();
    EXPECT_EQ(own.jobs.timeout_unit, 1min);
    EXPECT_EQ(own.phone_page, 25s);
    EXPECT_FALSE(own.update_first_check) << "the page keeps its own delay";
    EXPECT_EQ(own.hook_edit_wait, 400ms);

    set_all("1500");
    ServiceLimits shortened = test_limits_from_environment();
    // The variable replaces the length of one timeout unit, not a whole timeout: 60 units would
    // last 90 seconds here instead of an hour.
    EXPECT_EQ(shortened.jobs.timeout_unit, 1500ms);
    EXPECT_EQ(shortened.phone_page, 1500ms);
    EXPECT_EQ(shortened.update_first_check, 1500ms);
    EXPECT_EQ(shortened.hook_edit_wait, 1500ms);

    // Parsing must take the whole text and digits only: strtoll alone would accept " 5" and read
    // 12 from "12x". The last value exceeds 64 bits.
    for (const char* unusable : {"", "-1", "12x", " 5", "99999999999999999999"}) {
        set_all(unusable);
        ServiceLimits kept = test_limits_from_environment();
        EXPECT_EQ(kept.jobs.timeout_unit, 1min) << unusable;
        EXPECT_EQ(kept.phone_page, 25s) << unusable;
        EXPECT_EQ(kept.hook_edit_wait, 400ms) << unusable;
        EXPECT_FALSE(kept.update_first_check) << unusable;
    }
}

} // namespace
