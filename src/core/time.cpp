/*
 * Turns the system clock into milliseconds since the epoch, formats such values as local dates or
 * UTC stamps, and parses RFC 3339 text back into them. The two UTC stamps share utc_format and
 * differ in the separator alone. rfc3339_ms walks the text with take_digits and take_char, which
 * move a shared position, then does its own calendar arithmetic in days_from_civil, so the
 * process's time zone plays no part. local_zone_id is worked out on first use and kept for the
 * run.
 */
#include "core/time.hpp"

#include "core/outside_file.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

int64_t now_ms() {
    using namespace std::chrono;
    return std::max<int64_t>(0, duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string local_date(int64_t ms) {
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

namespace {

// "America/Los_Angeles" of ":America/Los_Angeles", "/usr/share/zoneinfo/America/Los_Angeles" and
// "../usr/share/zoneinfo/America/Los_Angeles" alike.
std::string zone_name(std::string_view text) {
    if (text.starts_with(':'))
        text.remove_prefix(1);
    static constexpr std::string_view folder = "zoneinfo/";
    // The last "zoneinfo/" counts, so whatever folder the zone files lie under is dropped; a text
    // without it is taken as the zone's name.
    if (size_t at = text.rfind(folder); at != std::string_view::npos)
        text.remove_prefix(at + folder.size());
    return text.empty() ? "UTC" : std::string(text);
}

std::string zone_id_now() {
    if (const char* tz = std::getenv("TZ"))
        return zone_name(tz);
    static constexpr const char* local_time = "/etc/localtime";
    std::error_code error;
    auto target = std::filesystem::read_symlink(local_time, error);
    // Reading the link fails when the path is missing or is a regular file; the contents decide
    // next.
    if (!error)
        return zone_name(target.native());
    // A copy of a zone's file rather than a link to it: known by its contents.
    auto contents = read_file(local_time, 1 << 20);
    if (!contents)
        return "UTC";
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char byte : *contents)
        hash = (hash ^ byte) * 1099511628211ull;
    char text[24];
    // Sixteen hex digits after "#", the same for the same contents, so the id changes when the
    // file does.
    std::snprintf(text, sizeof text, "#%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

const std::string& local_zone_id() {
    // A static local is initialised once even when several threads call at the same time, and the
    // returned reference stays valid.
    static const std::string id = zone_id_now();
    return id;
}

static std::string utc_format(int64_t ms, char separator) {
    // Below zero, `ms % 1000` would be negative and spoil the three-digit field.
    if (ms < 0)
        ms = 0;
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, separator, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string utc_log_stamp(int64_t ms) { return utc_format(ms, ' '); }

std::string utc_rfc3339(int64_t ms) { return utc_format(ms, 'T'); }

namespace {

// Reads exactly `count` digits. `at` moves on success alone, while `value` may hold a partial
// number after a failure.
bool take_digits(std::string_view text, size_t& at, size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool take_char(std::string_view text, size_t& at, std::string_view allowed) {
    if (at >= text.size() || allowed.find(text[at]) == std::string_view::npos)
        return false;
    ++at;
    return true;
}

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table is indexed from January as 0, so `month` must be 1 to 12; rfc3339_ms checks that
    // before it calls.
    return month == 2 && leap ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int month, int day) {
    // Years are counted from March, which puts a leap day at the very end; January and February
    // belong to the year before.
    year -= month <= 2;
    // Eras are blocks of 400 years. The shift by 399 makes the division round down for negative
    // years too.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t year_of_era = year - era * 400;
    // Gives the days before a month counted from March: March gives 0, and April (153 + 2) / 5 =
    // 31.
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and the epoch. For 1970-01-01
    // the year becomes 1969, era 4, year of era 369 and day of year 306, so day of era is 135080
    // and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

} // namespace

std::optional<int64_t> rfc3339_ms(std::string_view text) {
    size_t at = 0;
    int year, month, day, hour, minute, second;
    if (!take_digits(text, at, 4, year) || !take_char(text, at, "-") || !take_digits(text, at, 2, month) ||
        !take_char(text, at, "-") || !take_digits(text, at, 2, day) || !take_char(text, at, "Tt") ||
        !take_digits(text, at, 2, hour) || !take_char(text, at, ":") || !take_digits(text, at, 2, minute) ||
        !take_char(text, at, ":") || !take_digits(text, at, 2, second))
        return std::nullopt;
    // The month is tested before days_in_month uses it. Second 60 is let through for leap seconds
    // and comes out as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        size_t digits = 0;
        // Digits after the third are read but dropped, not rounded: ".6789" gives 678.
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 3)
                millis = millis * 10 + (text[at] - '0');
        if (digits == 0)
            return std::nullopt;
        // Short fractions are scaled up: ".5" becomes 500.
        for (; digits < 3; ++digits)
            millis *= 10;
    }
    int64_t offset_minutes = 0;
    // Nothing to do for Z: take_char has already stepped over it and the offset stays 0.
    if (take_char(text, at, "Zz")) {
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int off_hour, off_minute;
        if (!take_digits(text, at, 2, off_hour) || !take_char(text, at, ":") ||
            !take_digits(text, at, 2, off_minute) || off_hour > 23 || off_minute > 59)
            return std::nullopt;
        // The sign covers hours and minutes alike: "-05:30" is -330. The offset is subtracted
        // below, so 03:04+02:00 becomes 01:04 UTC.
        offset_minutes = sign * (off_hour * 60 + off_minute);
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes the whole value invalid.
    if (at != text.size())
        return std::nullopt;
    int64_t seconds =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
    return seconds * 1000 + millis;
}
