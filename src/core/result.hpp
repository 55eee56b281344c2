/*
 * Carries failures as return values: fail makes the error, and TRY and TRY_VOID hand it up to the
 * caller. Both evaluate their expression once and return from the enclosing function, whose return
 * type must accept an Error. TRY is a GNU statement expression that yields the value, so it can
 * stand in an assignment; TRY_VOID is a plain statement. A named Result given to either may be
 * moved from.
 */
#pragma once

#include <expected>
#include <string>
#include <utility>

// Errors are values: one plain sentence for the user.
template <typename T>
using Result = std::expected<T, std::string>;

using Error = std::unexpected<std::string>;

// Converts to a Result of any value type, so callers need not name it.
inline Error fail(std::string message) { return Error(std::move(message)); }

// Unwraps a Result or returns its error from the enclosing function.
#define TRY(expr)                                                                                            \
    ({                                                                                                       \
        auto&& tb_try_result_ = (expr);                                                                      \
        if (!tb_try_result_)                                                                                 \
            return ::Error(std::move(tb_try_result_).error());                                               \
        std::move(tb_try_result_).value();                                                                   \
    })

// For Result<void>.
#define TRY_VOID(expr)                                                                                       \
    do {                                                                                                     \
        auto&& tb_try_result_ = (expr);                                                                      \
        if (!tb_try_result_)                                                                                 \
            return ::Error(std::move(tb_try_result_).error());                                               \
    } while (0)
