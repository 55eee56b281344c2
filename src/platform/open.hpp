#pragma once

#include "core/result.hpp"

#include <string>

// Hands things to the user's default applications (xdg-open); never waits for them.

// Only "mailto:", "tel:", "http:" and "https:" addresses are opened; any other is refused.
bool url_may_be_opened(const std::string& url);
Result<void> open_url(const std::string& url);

// Opens a file or folder in its default application.
Result<void> open_path(const std::string& path);

// Shows a file in the file manager: opens the folder that holds it.
Result<void> reveal_path(const std::string& path);
