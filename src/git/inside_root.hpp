#pragma once

#include "core/result.hpp"

#include <string>

// The canonical absolute path of `relative` inside `root`, or "that path is not inside the folder",
// "the folder is gone" or "the file is gone".
Result<std::string> resolve_inside_root(const std::string& root, const std::string& relative);
