#pragma once

#include "transcripts/record.hpp"
#include "transcripts/usage_cache.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One row of the built-in price table: USD per million tokens.
struct ModelPrice {
    std::string_view id; // a model id prefix
    double input;
    double output;
    double cache_read;
    uint64_t ctx_limit;
};

// The date of the built-in prices, stated by the usage report.
inline constexpr std::string_view prices_as_of = "2026-09-25";

// The first row whose id is a byte-exact prefix of `model`; none for an unknown model.
std::optional<ModelPrice> model_price(std::string_view model);

struct MessageUsage {
    Tokens tokens;
    double cost = 0; // USD; 0 for an unknown model
};

// The counts and estimated cost of one assistant message's `usage`.
MessageUsage usage_tokens_of(const UsageCounts& usage, std::string_view model);

// The local calendar day ("%Y-%m-%d") of an instant in ms since the epoch, as the computer's time
// zone had it then.
std::string usage_day_key(int64_t ms);

// Day and time of a transcript timestamp; none when it is not RFC 3339 with an offset. The time
// is 0 for instants at or before the epoch.
struct UsageMoment {
    std::string day;
    uint64_t ms = 0;
};
std::optional<UsageMoment> usage_moment(std::string_view timestamp);
