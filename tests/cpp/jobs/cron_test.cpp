// Cron schedules: parsing, the phrase, and fire times in local time across clock changes.
#include "core/time.hpp"
#include "jobs/cron.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Runs the test body under one time zone and gives the previous one back.
class LocalZone {
public:
    // Reads the old value before setting the new one, and copies it into a string, because the
    // pointer getenv returns may no longer be valid after setenv.
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        setenv("TZ", zone, 1);
        // The C library caches the zone rules, and localtime_r is not required to look at TZ
        // again, so each change of the variable is followed by tzset.
        tzset();
    }
    // TZ belongs to the whole process, so without this the zone would leak into later tests. A
    // variable that was unset is removed again, since an empty TZ does not mean the same as none.
    ~LocalZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from TZ set to an empty text.
    std::optional<std::string> saved_;
};

// Turns a written time into epoch milliseconds. A text that does not parse is reported as a
// failure and gives 0, so the caller carries on with a usable number.
int64_t at(const std::string& rfc3339) {
    auto ms = rfc3339_ms(rfc3339);
    EXPECT_TRUE(ms) << rfc3339;
    return ms.value_or(0);
}

// Lists the indexes of the set bits in ascending order, so a field compares with a plain list and
// a mismatch prints readable numbers.
std::vector<int> members(const auto& bits) {
    std::vector<int> values;
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            values.push_back(static_cast<int>(i));
    return values;
}

TEST(Cron, ParsesItemsStepsAndSundayAsSeven) {
    // The error is read only when the check fails, as gtest evaluates the streamed message only
    // then. An empty schedule stands in after a failure, so the remaining checks still run.
    auto parse = [](const char* text) {
        auto schedule = parse_cron(text);
        EXPECT_TRUE(schedule) << text << ": " << schedule.error();
        return schedule.value_or(CronSchedule{});
    };
    EXPECT_EQ(members(parse("*/15 * * * *").minutes), (std::vector<int>{0, 15, 30, 45}));
    // A single number with a step runs from that number to the end of the field: 5, 20, 35, 50.
    EXPECT_EQ(members(parse("5/15 * * * *").minutes), (std::vector<int>{5, 20, 35, 50}));
    // The step is the largest unsigned 32-bit value. Added to 59 in 32 bits it would wrap round to
    // 58, so this catches a step loop that overflows.
    EXPECT_EQ(members(parse("59/4294967295 * * * *").minutes), (std::vector<int>{59}));
    // A plus sign and a leading zero are accepted, and both items name minute 5, which appears
    // once.
    EXPECT_EQ(members(parse("+5,05 * * * *").minutes), (std::vector<int>{5}));
    EXPECT_EQ(members(parse("0 9 * * 5-7").weekdays), (std::vector<int>{0, 5, 6}));
    // The open range runs up to 7, not 6: 1, 3, 5, 7, and the 7 is then stored as Sunday, 0.
    EXPECT_EQ(members(parse("0 9 * * 1/2").weekdays), (std::vector<int>{0, 1, 3, 5}));
    EXPECT_EQ(parse("0 9 * * 7").weekdays, parse("0 9 * * 0").weekdays);
    auto restricted = parse("\t 0  0 */1 * 1 ");
    EXPECT_FALSE(restricted.day_any);
    EXPECT_TRUE(restricted.days.count() == 31 && !restricted.weekday_any);
}

// Each message quotes only the faulty item, not the whole field: "1,70" reports 70. A range or
// step item is quoted entire, as in 1-13/2.
TEST(Cron, RefusesWithTheFieldItemAsWritten) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"0 9 * *", "a schedule needs 5 fields: minute hour day month weekday"},
        {"0 9 * * * *", "a schedule needs 5 fields: minute hour day month weekday"},
        {"5-3 * * * *", "5-3 is outside 0-59"},
        {"1,70 * * * *", "70 is outside 0-59"},
        {"1,,2 * * * *", "bad number in "},
        {"1, * * * *", "bad number in "},
        {"5/ * * * *", "bad step in 5/"},
        {"*/0 * * * *", "step must be > 0 in */0"},
        {"-5 * * * *", "bad number in -5"},
        {"1-2-3 * * * *", "bad number in 1-2-3"},
        {"*-5 * * * *", "bad number in *-5"},
        {"4294967296 * * * *", "bad number in 4294967296"},
        {"0 99 * * *", "99 is outside 0-23"},
        {"0 9 0 * *", "0 is outside 1-31"},
        {"0 9 * 1-13/2 *", "1-13/2 is outside 1-12"},
        {"0 9 * * 8", "8 is outside 0-7"},
        // The first faulty field wins, the step is read before the range.
        {"x/0 99 * * *", "step must be > 0 in x/0"},
    };
    for (const auto& c : cases) {
        auto schedule = parse_cron(c.text);
        // Stops here if the text was accepted, because there is no error to read from a successful
        // parse.
        ASSERT_FALSE(schedule) << c.text;
        EXPECT_EQ(schedule.error(), c.error) << c.text;
    }
}

// The phrase comes from the shape of the text, with no range check: hour 99 still reads "daily at
// 99:00". Five fields that fit no phrase give "cron " and the text with its blanks kept, while a
// text with too few fields comes back unchanged.
TEST(Cron, DescribesFromTheTextAlone) {
    struct Case {
        const char* text;
        const char* phrase;
    } cases[] = {
        {"0 * * * *", "every hour"},
        {"*/15 * * * *", "every 15 minutes"},
        {"30 7 * * *", "daily at 07:30"},
        {"  0  9 * * *", "daily at 09:00"},
        {"0 18 * * 1-5", "weekdays at 18:00"},
        {"0 9 * * 1", "every Monday at 09:00"},
        {"0 9 * * 7", "every Sunday at 09:00"},
        {"0 9 * * 0", "every Sunday at 09:00"},
        {"0 9 1 * *", "monthly on day 1 at 09:00"},
        {"0 99 * * *", "daily at 99:00"},
        {"0 9 * * 1,3", "cron 0 9 * * 1,3"},
        {"00 * * * *", "cron 00 * * * *"},
        {"* * * * *", "cron * * * * *"},
        {"0 9 * * 8", "cron 0 9 * * 8"},
        {" 0  9 * 1 *", "cron  0  9 * 1 *"},
        {"0 9 * *", "0 9 * *"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_schedule(c.text), c.phrase) << c.text;
}

// Times are written with their local offset, so each case reads as the wall clock shows it.
struct FireCase {
    const char* zone;
    const char* cron;
    // The search starts strictly after this instant: from 09:00:00 a 09:00 schedule gives a later
    // day. The offset also tells apart the two passes of a repeated hour, as 02:30+02:00 and
    // 02:30+01:00 are an hour apart.
    const char* from;
    const char* next; // nullptr: none within the window
};

// The cases also bound the search window: 2027-11-07 to 2028-11-07 in Havana, 366 days and an
// hour, must be found, but from March 2028 the leap day of 2032 must not.
TEST(Cron, NextFireTimeInLocalTimeAcrossClockChanges) {
    FireCase cases[] = {
        {"UTC", "0 9 * * *", "2027-01-05T09:00:30Z", "2027-01-06T09:00:00Z"},
        {"UTC", "0 9 * * *", "2027-01-05T08:59:59Z", "2027-01-05T09:00:00Z"},
        {"UTC", "0 0 31 2 *", "2027-01-05T00:00:00Z", nullptr},
        {"UTC", "0 0 29 2 *", "2027-03-01T00:00:00Z", "2028-02-29T00:00:00Z"},
        {"UTC", "0 0 29 2 *", "2028-03-01T00:00:00Z", nullptr},               // the next leap day is too far
        {"UTC", "0 9 1 * 1", "2027-01-01T09:00:00Z", "2027-01-04T09:00:00Z"}, // either field
        {"UTC", "0 0 */1 * 1", "2027-01-01T12:00:00Z", "2027-01-02T00:00:00Z"},
        // Spring: 02:00 becomes 03:00, so 02:30 does not happen that night.
        {"Europe/Berlin", "30 2 * * *", "2027-03-28T01:59:00+01:00", "2027-03-29T02:30:00+02:00"},
        {"Europe/Berlin", "30 3 * * *", "2027-03-28T01:59:00+01:00", "2027-03-28T03:30:00+02:00"},
        // Autumn: 02:00-03:00 comes twice; a fixed hour fires in the first pass only ...
        {"Europe/Berlin", "30 2 * * *", "2027-10-31T02:00:00+02:00", "2027-10-31T02:30:00+02:00"},
        {"Europe/Berlin", "30 2 * * *", "2027-10-31T02:30:00+02:00", "2027-11-01T02:30:00+01:00"},
        // ... while an hourly schedule keeps its real-time hours.
        {"Europe/Berlin", "30 * * * *", "2027-10-31T02:30:00+02:00", "2027-10-31T02:30:00+01:00"},
        {"America/New_York", "0 2 * * *", "2027-03-13T12:00:00-05:00", "2027-03-15T02:00:00-04:00"},
        {"America/New_York", "30 1 * * *", "2027-11-07T00:00:00-04:00", "2027-11-07T01:30:00-04:00"},
        {"America/New_York", "30 1 * * *", "2027-11-07T01:30:00-04:00", "2027-11-08T01:30:00-05:00"},
        // Half-hour clock changes.
        {"Australia/Lord_Howe", "15 2 * * *", "2027-10-02T12:00:00+10:30", "2027-10-04T02:15:00+11:00"},
        {"Australia/Lord_Howe", "45 2 * * *", "2027-10-03T01:00:00+10:30", "2027-10-03T02:45:00+11:00"},
        {"Australia/Lord_Howe", "45 1 * * *", "2027-04-04T01:00:00+11:00", "2027-04-04T01:45:00+11:00"},
        {"Australia/Lord_Howe", "45 1 * * *", "2027-04-04T01:45:00+11:00", "2027-04-05T01:45:00+10:30"},
        // Midnight skipped: the search passes it, and a date step lands on the day's first instant.
        {"America/Santiago", "0 0 * * *", "2027-09-04T12:00:00-04:00", "2027-09-06T00:00:00-03:00"},
        {"America/Santiago", "0 12 * * 0", "2027-09-04T12:00:00-04:00", "2027-09-05T12:00:00-03:00"},
        {"America/Santiago", "0 1 5 9 *", "2027-09-04T12:00:00-04:00", "2027-09-05T01:00:00-03:00"},
        // 23:00-24:00 comes twice before midnight.
        {"America/Santiago", "30 23 * * *", "2027-04-03T23:00:00-03:00", "2027-04-03T23:30:00-03:00"},
        {"America/Santiago", "30 23 * * *", "2027-04-03T23:30:00-03:00", "2027-04-04T23:30:00-04:00"},
        {"America/Santiago", "0 0 4 4 *", "2027-04-03T12:00:00-03:00", "2027-04-04T00:00:00-04:00"},
        {"America/Havana", "0 1 14 3 *", "2027-03-13T12:00:00-05:00", "2027-03-14T01:00:00-04:00"},
        // Midnight comes twice: the date begins at the earlier one, which fires once.
        {"America/Havana", "0 0 7 11 *", "2027-11-06T12:00:00-04:00", "2027-11-07T00:00:00-04:00"},
        {"America/Havana", "0 0 7 11 *", "2027-11-07T00:00:00-04:00", "2028-11-07T00:00:00-05:00"},
        {"America/Havana", "30 0 7 11 *", "2027-11-06T12:00:00-04:00", "2027-11-07T00:30:00-04:00"},
        {"Asia/Kolkata", "0 9 * * *", "2027-01-01T09:00:30+05:30", "2027-01-02T09:00:00+05:30"},
        {"Asia/Kolkata", "*/15 * * * *", "2027-01-01T10:07:00+05:30", "2027-01-01T10:15:00+05:30"},
    };
    for (const auto& c : cases) {
        // Set before the search and given back at the end of each round, so every case runs in its
        // own zone.
        LocalZone zone(c.zone);
        auto schedule = parse_cron(c.cron);
        ASSERT_TRUE(schedule) << c.cron;
        auto next = next_fire_time(*schedule, at(c.from));
        std::string label = std::string(c.zone) + " " + c.cron + " from " + c.from;
        if (!c.next) {
            EXPECT_FALSE(next) << label;
            continue;
        }
        ASSERT_TRUE(next) << label;
        EXPECT_EQ(*next, at(c.next)) << label << ": got " << utc_rfc3339(*next);
    }
}

// A year of fire times in every zone: each one later than the last, on a whole local minute of
// the schedule, with nothing lost at a clock change.
TEST(Cron, FireTimesStrictlyIncreaseThroughAYear) {
    const char* zones[] = {"UTC",
                           "Europe/Berlin",
                           "America/New_York",
                           "Australia/Lord_Howe",
                           "America/Santiago",
                           "America/Havana",
                           "Asia/Kolkata"};
    for (const char* name : zones) {
        LocalZone zone(name);
        // The weekly one falls on Sunday at 02:00, an hour the Berlin change of 2027-03-28 skips.
        for (const char* cron : {"0 0 * * *", "*/30 * * * *", "0 2 * * 0"}) {
            auto schedule = parse_cron(cron);
            int64_t t = at("2027-01-01T00:00:00Z");
            int fires = 0;
            while (t < at("2028-01-01T00:00:00Z")) {
                auto next = next_fire_time(*schedule, t);
                ASSERT_TRUE(next) << name << " " << cron;
                // Also keeps the loop finite: each result is the next starting point, so a
                // repeated time would never reach the end.
                ASSERT_GT(*next, t) << name << " " << cron;
                // Division drops any milliseconds, so the remainder is checked separately below.
                time_t seconds = static_cast<time_t>(*next / 1000);
                std::tm local{};
                localtime_r(&seconds, &local);
                ASSERT_EQ(*next % 1000, 0);
                ASSERT_EQ(local.tm_sec, 0);
                ASSERT_TRUE(schedule->minutes[static_cast<size_t>(local.tm_min)]) << name << " " << cron;
                ASSERT_TRUE(schedule->hours[static_cast<size_t>(local.tm_hour)]) << name << " " << cron;
                t = *next;
                ++fires;
            }
            EXPECT_GT(fires, 0);
        }
    }
}

// The preview is given no start time, so the checks on its times are ones that do not depend on
// when the test runs.
TEST(Cron, PreviewGivesThreeTimesOrTheMessage) {
    Json every = cron_preview("*/15 * * * *");
    EXPECT_EQ(every["description"], "every 15 minutes");
    ASSERT_EQ(every["next"].size(), 3u);
    EXPECT_TRUE(every["error"].is_null());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(every["next"][i].get<int64_t>() % (15 * 60 * 1000), 0);
    // Neighbouring quarter hours are 15 * 60 * 1000 = 900000 ms apart.
    EXPECT_EQ(every["next"][1].get<int64_t>() - every["next"][0].get<int64_t>(), 15 * 60 * 1000);
    // Compares the whole text, so the order of the keys counts as well as their values.
    EXPECT_EQ(cron_preview("5-3 * * * *").dump(),
              R"({"description":"","next":[],"error":"5-3 is outside 0-59"})");
    // A valid schedule that never fires is not an error: the list is empty, but the description is
    // filled and the error stays null.
    EXPECT_EQ(cron_preview("0 0 31 2 *").dump(),
              R"({"description":"cron 0 0 31 2 *","next":[],"error":null})");
}

} // namespace
