#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// HTTPS downloads through curl: https only (redirects too), the system's trust store with host-name
// checks, time limits and a size limit of our own.
struct FetchLimits {
    uint64_t max_bytes = 0;
    unsigned connect_seconds = 15;
    unsigned total_seconds = 60;
    // Given up when less than this many bytes a second came for `slow_seconds`: a server that sends
    // a byte a second cannot hold the caller until the total time is up.
    unsigned min_bytes_per_second = 1024;
    unsigned slow_seconds = 30;
};

// What receives the answer's body: `started` once the headers are in (the size, when the server said
// it), then `chunk` for every piece. An error of either ends the download with that error.
struct FetchSink {
    std::function<Result<void>(std::optional<uint64_t> content_length)> started;
    std::function<Result<void>(std::string_view bytes)> chunk;
};

Result<void> https_fetch(const std::string& url, const FetchLimits& limits, const FetchSink& sink);

// The whole body as text.
Result<std::string> https_get(const std::string& url, const FetchLimits& limits);
