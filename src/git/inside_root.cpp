#include "git/inside_root.hpp"

#include "core/paths.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* outside = "that path is not inside the folder";

// The parts of a relative path, split at "/" and "\": none when it is empty or absolute, starts
// with a "." part or holds a ".." part. Empty parts and inner "." parts are dropped.
std::optional<std::vector<std::string>> relative_parts(std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.front() == '\\')
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    bool first = true;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = relative.size();
        std::string_view part = relative.substr(start, end - start);
        if (part == ".." || (first && part == "."))
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        first = false;
        start = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

std::optional<std::string> real_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (path.find('\0') != std::string::npos || !::realpath(path.c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}

} // namespace

Result<std::string> resolve_inside_root(const std::string& root, const std::string& relative) {
    // Refused on its words first, so a path that climbs out is never looked up.
    auto parts = relative_parts(relative);
    if (!parts)
        return fail(outside);
    auto canonical_root = real_path(root);
    if (!canonical_root)
        return fail("the folder is gone");
    std::string joined = *canonical_root;
    for (const std::string& part : *parts)
        joined += "/" + part;
    auto canonical_file = real_path(joined);
    if (!canonical_file)
        return fail("the file is gone");
    // A link inside the folder may still point out of it.
    if (!path_is_inside(*canonical_file, *canonical_root))
        return fail(outside);
    return *canonical_file;
}
