#pragma once

#include <string>
#include <string_view>

// Path comparison lives here alone. The file system is case-sensitive, so only separators are
// normalised: "\" becomes "/", repeated "/" fold, and a trailing "/" (not the root) goes.
std::string normalize_separators(std::string_view path);
bool same_path(std::string_view a, std::string_view b);

// True when `path` is `root` or lies below it.
bool path_is_inside(std::string_view path, std::string_view root);
