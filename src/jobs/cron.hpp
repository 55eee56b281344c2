#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A five-field cron schedule: minute hour day-of-month month weekday (0 = Sunday), numbers only.
struct CronSchedule {
    std::bitset<60> minutes;
    std::bitset<24> hours;
    std::bitset<32> days;   // 1..31
    std::bitset<13> months; // 1..12
    std::bitset<7> weekdays;
    bool day_any = false;     // the day field's text is exactly "*"
    bool weekday_any = false; // the weekday field's text is exactly "*"
};

// The schedule, or the message the user reads ("5-3 is outside 0-59").
Result<CronSchedule> parse_cron(std::string_view text);

// The first fire time after the local minute holding `after_ms`, in the computer's local time,
// searched within 732 days; ms since the epoch. Steps go forward in real time, so a skipped local
// time never fires; a restricted hour that the clock repeats fires once.
std::optional<int64_t> next_fire_time(const CronSchedule& schedule, int64_t after_ms);

// A short phrase for the text as typed ("every 15 minutes", "daily at 07:30", "cron 0 9 * * 1,3").
std::string describe_schedule(std::string_view text);

// {description, next (up to three fire times from now), error}: the preview of the job dialog.
Json cron_preview(std::string_view expr);
