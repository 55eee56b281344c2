/*
 * Reads five-field cron expressions, finds the next time one fires, and describes it in words.
 * parse_cron turns the text into sets of allowed values, and next_fire_time walks forward through
 * local time against them, skipping days, hours or minutes that cannot match. Times go in and out
 * as milliseconds since the epoch, but matching follows the process's time zone, so clock changes
 * are handled on the way. cron_preview joins the parts, feeding each time found back in as the
 * next start.
 */
#include "jobs/cron.hpp"

#include "core/text.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <tuple>
#include <vector>

namespace {

// Bounds the search at 732 days, since a schedule can be well formed and still never match, such
// as "0 0 30 2 *" for 30 February.
constexpr int64_t search_window_s = 732 * 86400;

// An optional "+" and decimal digits whose value fits in 32 bits.
std::optional<uint32_t> plain_number(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Cannot overflow: the check below keeps the value within 32 bits before each new digit,
        // and ten times that plus 9 fits in 64.
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// Both ends are inclusive.
struct Bounds {
    uint64_t min;
    uint64_t max;
};

// One comma item: its values go into `set` (indexed by value).
Result<void> parse_item(std::string_view item, Bounds bounds, std::vector<bool>& set) {
    std::string quoted(item);
    std::string_view range = item;
    uint64_t step = 1;
    bool stepped = false;
    if (size_t slash = item.find('/'); slash != std::string_view::npos) {
        stepped = true;
        range = item.substr(0, slash);
        auto parsed = plain_number(item.substr(slash + 1));
        if (!parsed)
            return fail("bad step in " + quoted);
        // A step of 0 would keep the loop at the end from ever advancing.
        if (*parsed == 0)
            return fail("step must be > 0 in " + quoted);
        step = *parsed;
    }
    uint64_t low = 0;
    uint64_t high = 0;
    if (range == "*") {
        low = bounds.min;
        high = bounds.max;
    } else if (size_t dash = range.find('-'); dash != std::string_view::npos) {
        auto from = plain_number(range.substr(0, dash));
        auto to = plain_number(range.substr(dash + 1));
        if (!from || !to)
            return fail("bad number in " + quoted);
        low = *from;
        high = *to;
    } else {
        auto single = plain_number(range);
        if (!single)
            return fail("bad number in " + quoted);
        low = *single;
        // A single number with a step is a start that runs to the field's maximum; without one it
        // is a range of one value.
        high = stepped ? bounds.max : *single;
    }
    // Must come before the loop, which indexes `set` unchecked: the set has room up to bounds.max
    // and no further. Reversed ranges such as "30-10" are refused here too.
    if (low < bounds.min || low > high || high > bounds.max)
        return fail(quoted + " is outside " + std::to_string(bounds.min) + "-" + std::to_string(bounds.max));
    for (uint64_t value = low; value <= high; value += step)
        set[value] = true;
    return {};
}

Result<std::vector<bool>> parse_field(std::string_view field, Bounds bounds) {
    // One slot more than the maximum, so a value is its own index; fields that start at 1 leave
    // slot 0 false.
    std::vector<bool> set(bounds.max + 1, false);
    for (const auto& item : split(field, ','))
        TRY_VOID(parse_item(item, bounds, set));
    return set;
}

// Copies as many slots as both sides have. The weekday set has 8 and its bitset 7, so slot 7 is
// dropped, which is why parse_cron folds it into 0 first.
template <size_t N>
std::bitset<N> to_bits(const std::vector<bool>& set) {
    std::bitset<N> bits;
    for (size_t i = 0; i < N && i < set.size(); ++i)
        bits[i] = set[i];
    return bits;
}

bool local_time(int64_t seconds, std::tm& out) {
    time_t when = static_cast<time_t>(seconds);
    return localtime_r(&when, &out) != nullptr;
}

// 9 March 2024 becomes 20240309, so dates compare in calendar order as plain integers.
int date_key(const std::tm& t) { return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday; }

bool day_allowed(const CronSchedule& schedule, const std::tm& t) {
    bool by_day = schedule.days[static_cast<size_t>(t.tm_mday)];
    bool by_weekday = schedule.weekdays[static_cast<size_t>(t.tm_wday)];
    if (schedule.day_any && schedule.weekday_any)
        return true;
    if (schedule.day_any)
        return by_weekday;
    if (schedule.weekday_any)
        return by_day;
    // With both fields restricted, either one is enough: "0 0 13 * 5" fires on every 13th and on
    // every Friday. A "*" field allows every value, so without the cases above it would make this
    // true on all days.
    return by_day || by_weekday;
}

// The calendar date after t's local date, as a date key (no time zone involved).
int following_date(const std::tm& t) {
    std::tm noon{};
    noon.tm_year = t.tm_year;
    noon.tm_mon = t.tm_mon;
    // May pass the end of the month; timegm carries it over, so 31 January becomes day 32 and then
    // 1 February.
    noon.tm_mday = t.tm_mday + 1;
    noon.tm_hour = 12;
    time_t day = timegm(&noon);
    std::tm next{};
    gmtime_r(&day, &next);
    return date_key(next);
}

// The first instant after t on the next local date: where that date's midnight is skipped, the
// instant the clock jumps; where it occurs twice, the earlier one.
int64_t next_date_start(int64_t t, const std::tm& now) {
    int target = following_date(now);
    std::tm midnight = now;
    midnight.tm_mday += 1;
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    // Lets mktime work out whether summer time applies at that midnight; the flag copied from
    // `now` may be wrong after a clock change.
    midnight.tm_isdst = -1;
    int64_t guess = static_cast<int64_t>(mktime(&midnight));
    auto on_target = [&](int64_t at) {
        std::tm local{};
        return local_time(at, local) && date_key(local) >= target;
    };
    // Taken only if the second before still belongs to an earlier date. That rejects a guess past
    // the real start of the day, as when midnight was skipped or is the later of two.
    if (guess > t && on_target(guess) && !on_target(guess - 1))
        return guess;
    // Bisect between t (before the date) and an instant on it.
    int64_t low = t;
    // The guess may not lie after t, so the upper end then starts an hour on and moves by hours
    // until it is on the date.
    int64_t high = guess > t ? guess : t + 3600;
    for (int hours = 0; !on_target(high) && hours < 72; ++hours)
        high += 3600;
    // `low` stays before the date and `high` on it, so one second apart `high` is the start. A gap
    // of a day takes about 17 halvings.
    while (high - low > 1) {
        int64_t middle = low + (high - low) / 2;
        (on_target(middle) ? high : low) = middle;
    }
    return high;
}

bool same_wall_minute(const std::tm& a, const std::tm& b) {
    return date_key(a) == date_key(b) && a.tm_hour == b.tm_hour && a.tm_min == b.tm_min;
}

// True when this local minute already passed once, earlier, before the clock went back.
bool repeated_wall_minute(int64_t t, const std::tm& now) {
    // A larger offset from UTC three hours ago means the clock has since gone back by the
    // difference. If the instant that much earlier still had the old offset and showed the same
    // minute, this is the second pass. Going from +7200 to +3600, the second 02:30 finds the first
    // one 3600 seconds before; 03:30 finds an instant already on the new offset and is no repeat.
    std::tm before{};
    if (!local_time(t - 3 * 3600, before) || before.tm_gmtoff <= now.tm_gmtoff)
        return false;
    std::tm earlier{};
    return local_time(t - (before.tm_gmtoff - now.tm_gmtoff), earlier) &&
           earlier.tm_gmtoff == before.tm_gmtoff && same_wall_minute(earlier, now);
}

// Rounds down before the epoch too: -1 ms gives -1 and -1001 ms gives -2, where plain division
// would give 0 and -1.
int64_t floor_seconds(int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

std::optional<std::string> wall_clock(std::string_view minute, std::string_view hour) {
    auto m = plain_number(minute);
    auto h = plain_number(hour);
    if (!m || !h)
        return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u", *h, *m);
    return std::string(text);
}

} // namespace

Result<CronSchedule> parse_cron(std::string_view text) {
    auto fields = split_white_space(text);
    if (fields.size() != 5)
        return fail("a schedule needs 5 fields: minute hour day month weekday");
    CronSchedule schedule;
    schedule.minutes = to_bits<60>(TRY(parse_field(fields[0], {0, 59})));
    schedule.hours = to_bits<24>(TRY(parse_field(fields[1], {0, 23})));
    schedule.days = to_bits<32>(TRY(parse_field(fields[2], {1, 31})));
    schedule.months = to_bits<13>(TRY(parse_field(fields[3], {1, 12})));
    auto weekdays = TRY(parse_field(fields[4], {0, 7}));
    // Sunday may be written 0 or 7, but tm_wday uses only 0: "5-7" sets 5, 6 and 7 and must also
    // allow 0.
    if (weekdays[7])
        weekdays[0] = true;
    schedule.weekdays = to_bits<7>(weekdays);
    schedule.day_any = fields[2] == "*";
    schedule.weekday_any = fields[4] == "*";
    return schedule;
}

std::optional<int64_t> next_fire_time(const CronSchedule& schedule, int64_t after_ms) {
    int64_t start = floor_seconds(after_ms);
    std::tm now{};
    if (!local_time(start, now))
        return std::nullopt;
    // The first full minute strictly after the start: 10:15:20 and 10:15:00 both give 10:16:00. A
    // fire time passed back in therefore never returns itself.
    int64_t t = start - now.tm_sec + 60;
    const int64_t end = t + search_window_s;
    // A schedule for certain hours, such as "30 2 * * *", must not fire twice when the clock goes
    // back; one for every hour keeps firing through the repeated hour.
    const bool hours_restricted = !schedule.hours.all();
    while (t < end) {
        if (!local_time(t, now))
            return std::nullopt;
        // The largest unit is tested first, so a wrong day is skipped in one step and not minute
        // by minute. tm_mon counts from 0, the schedule's months from 1.
        if (!schedule.months[static_cast<size_t>(now.tm_mon + 1)] || !day_allowed(schedule, now)) {
            t = next_date_start(t, now);
        } else if (!schedule.hours[static_cast<size_t>(now.tm_hour)]) {
            // On to the start of the next hour: 10:16 goes back 16 minutes and forward 60, to
            // 11:00.
            t = t - now.tm_min * 60 - now.tm_sec + 3600;
        } else if (!schedule.minutes[static_cast<size_t>(now.tm_min)] ||
                   (hours_restricted && repeated_wall_minute(t, now))) {
            t += 60;
        } else {
            return t * 1000;
        }
    }
    return std::nullopt;
}

std::string describe_schedule(std::string_view text) {
    auto fields = split_white_space(text);
    if (fields.size() != 5)
        return std::string(text);
    auto [minute, hour, day, month, weekday] =
        std::tuple(fields[0], fields[1], fields[2], fields[3], fields[4]);
    bool every_day = day == "*" && month == "*";
    // Compares the text, not its meaning: "00 * * * *" fires at the same times but falls through
    // to the plain "cron ..." form.
    if (minute == "0" && hour == "*" && every_day && weekday == "*")
        return "every hour";
    if (minute.starts_with("*/") && hour == "*" && every_day && weekday == "*")
        return "every " + std::string(minute.substr(2)) + " minutes";
    if (auto at = wall_clock(minute, hour)) {
        static const char* names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
        auto weekday_number = plain_number(weekday);
        if (every_day && weekday == "*")
            return "daily at " + *at;
        if (every_day && weekday == "1-5")
            return "weekdays at " + *at;
        // The remainder turns 7 into 0, so both spellings read "Sunday".
        if (every_day && weekday_number && *weekday_number <= 7)
            return "every " + std::string(names[*weekday_number % 7]) + " at " + *at;
        if (month == "*" && weekday == "*" && plain_number(day))
            return "monthly on day " + std::string(day) + " at " + *at;
    }
    return "cron " + std::string(text);
}

Json cron_preview(std::string_view expr) {
    Json preview = Json::object();
    auto schedule = parse_cron(expr);
    if (!schedule) {
        // A bad expression gives the same three keys as a good one, with the parser's message in
        // "error", which is null on success.
        preview["description"] = "";
        preview["next"] = Json::array();
        preview["error"] = schedule.error();
        return preview;
    }
    Json next = Json::array();
    int64_t from = now_ms();
    for (int i = 0; i < 3; ++i) {
        auto fire = next_fire_time(*schedule, from);
        // A schedule with no further match in the search window leaves the list shorter than
        // three, or empty, and that is not an error.
        if (!fire)
            break;
        next.push_back(*fire);
        from = *fire;
    }
    preview["description"] = describe_schedule(expr);
    preview["next"] = std::move(next);
    preview["error"] = nullptr;
    return preview;
}
