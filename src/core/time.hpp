#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whole milliseconds since the Unix epoch (truncated); 0 while the clock reads before 1970.
int64_t now_ms();

// "YYYY-MM-DD" of the local calendar day holding `ms`.
std::string local_date(int64_t ms);

// The time zone local dates are taken in, as a text that differs when the zone does: the zone TZ
// names when it is set (the C library reads it first), else the zone /etc/localtime is ("UTC"
// without either). Taken once per run.
const std::string& local_zone_id();

// "YYYY-MM-DD HH:MM:SS.mmmZ" in UTC; times before 1970 count as the epoch.
std::string utc_log_stamp(int64_t ms);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC.
std::string utc_rfc3339(int64_t ms);

// Parses RFC 3339 ("2026-01-02T03:04:05.678Z", offsets allowed) to ms since the epoch; none when the
// text is not one (impossible dates such as Feb 30 included).
std::optional<int64_t> rfc3339_ms(std::string_view text);
