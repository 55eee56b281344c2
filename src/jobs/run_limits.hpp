#pragma once

#include <chrono>

// How long a job run may take; tests shorten them.
struct JobRunLimits {
    std::chrono::milliseconds timeout_unit = std::chrono::minutes(1); // one minute of a job's timeout
};
