#pragma once

#include "core/result.hpp"

#include <functional>
#include <string>
#include <thread>

// Names the calling thread (at most 15 characters are kept by the system).
void set_thread_name(const std::string& name);

// Runs `job`, logging what it throws as an ERROR line naming `what`, so no exception ends the process.
void run_guarded(std::string_view what, const std::function<void()>& job);

// Every thread of the application starts here: named, its job run guarded. The error is the
// system's reason when no thread could be made.
Result<std::thread> start_thread(std::string name, std::function<void()> job);

// The same, detached.
Result<void> start_detached_thread(std::string name, std::function<void()> job);
