#include "git/inside_root.hpp"

#include "core/paths.hpp"

#include <filesystem>

namespace fs = std::filesystem;

Result<std::string> resolve_inside_root(const std::string& root, const std::string& relative) {
    static const char* outside = "that path is not inside the folder";
    fs::path path(relative);
    if (relative.empty() || path.is_absolute())
        return fail(outside);
    // Refused on its words first, so a path that climbs out is never looked up.
    fs::path lexical = path.lexically_normal();
    if (!lexical.empty() && *lexical.begin() == "..")
        return fail(outside);
    std::error_code error;
    fs::path canonical_root = fs::canonical(root, error);
    if (error)
        return fail("the folder is gone");
    fs::path canonical_file = fs::canonical(canonical_root / path, error);
    if (error)
        return fail("the file is gone");
    // A link inside the folder may still point out of it.
    if (!path_is_inside(canonical_file.string(), canonical_root.string()))
        return fail(outside);
    return canonical_file.string();
}
