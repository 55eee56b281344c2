#pragma once

#include "core/result.hpp"

#include <functional>
#include <string>

// Starts a named, detached thread of the jobs; what its body throws is logged, never fatal. The
// error is the system's reason when no thread could be made.
Result<void> start_job_thread(std::string name, std::function<void()> body);
