#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Why the gateway refused a phone; the answer is its status and {"error": text}.
class PhoneRefusal {
public:
    enum class Kind { WrongCode, Expired, Blocked, Unknown, TooOld, TooMany };

    PhoneRefusal(Kind kind, int64_t blocked_until_ms = 0)
        : kind_(kind), blocked_until_ms_(blocked_until_ms) {}

    Kind kind() const { return kind_; }
    int status() const { return kind_ == Kind::Blocked ? 429 : 403; }
    std::string_view text() const;
    // As log lines write it: the variant's name, "Blocked(1700000600000)" with its time.
    std::string log_name() const;

private:
    Kind kind_;
    int64_t blocked_until_ms_;
};
