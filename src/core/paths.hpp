#pragma once

#include <string>
#include <string_view>

// Path comparison lives here alone. The file system is case-sensitive, so only separators are
// normalised: "\" becomes "/", repeated "/" fold, and a trailing "/" (not the root) goes.
std::string normalize_separators(std::string_view path);
bool same_path(std::string_view a, std::string_view b);

// True when `path` is `root` or lies below it.
bool path_is_inside(std::string_view path, std::string_view root);

// The comparison key of a path text: every "\\" becomes "/", trailing "/" go (a text of separators
// only gives "/"). Letter case is kept: the file system is case-sensitive.
std::string path_forward_slashes(std::string_view path);

// The key two paths are compared by; there are no short names to resolve here.
std::string normalize_path_key(std::string_view path);

// A folder's path text and a name below it, with one "/" between them (none after an empty folder):
// the text is kept as given, not normalised.
std::string path_joined(std::string_view folder, std::string_view name);
