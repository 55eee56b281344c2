#pragma once

#include <cstdint>
#include <string>

// Whole milliseconds since the Unix epoch.
int64_t now_ms();

// "YYYY-MM-DD" of the local calendar day holding `ms`.
std::string local_date(int64_t ms);

// "YYYY-MM-DD HH:MM:SS.mmmZ" in UTC; times before 1970 count as the epoch.
std::string utc_log_stamp(int64_t ms);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC.
std::string utc_rfc3339(int64_t ms);

// Parses RFC 3339 ("2026-01-02T03:04:05.678Z", offsets allowed) to ms; -1 when it is not one.
int64_t parse_rfc3339(const std::string& text);
