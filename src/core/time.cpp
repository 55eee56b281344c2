#include "core/time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string local_date(int64_t ms) {
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

static std::string utc_format(int64_t ms, char separator) {
    if (ms < 0)
        ms = 0;
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, separator, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

std::string utc_log_stamp(int64_t ms) { return utc_format(ms, ' '); }

std::string utc_rfc3339(int64_t ms) { return utc_format(ms, 'T'); }

int64_t parse_rfc3339(const std::string& text) {
    int year, month, day, hour, minute, second;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                    &second, &consumed) != 6)
        return -1;
    size_t at = static_cast<size_t>(consumed);
    int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        int digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 3)
                millis = millis * 10 + (text[at] - '0');
        for (; digits < 3; ++digits)
            millis *= 10;
    }
    int64_t offset_minutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int off_hour, off_minute;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d", &off_hour, &off_minute) != 2)
            return -1;
        offset_minutes = (off_hour * 60 + off_minute) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return -1;
    }
    if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return -1;
    struct tm utc {};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    int64_t seconds = static_cast<int64_t>(timegm(&utc)) - offset_minutes * 60;
    return seconds * 1000 + millis;
}
