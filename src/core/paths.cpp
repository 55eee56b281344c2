/*
 * Compares and joins paths as text alone, without asking the file system, so "a/../b" and "b" stay
 * different.
 */
#include "core/paths.hpp"

std::string normalize_separators(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        // Tested after the conversion, so "a\/b" also folds to "a/b".
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool same_path(std::string_view a, std::string_view b) {
    return normalize_separators(a) == normalize_separators(b);
}

bool path_is_inside(std::string_view path, std::string_view root) {
    std::string p = normalize_separators(path);
    std::string r = normalize_separators(root);
    if (p == r)
        return true;
    // This root already ends in its slash, so the test below would look one byte too far.
    if (r == "/")
        return !p.empty() && p[0] == '/';
    // The slash keeps "/a/bc" out of "/a/b", while "/a/b/c" is inside.
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// Unlike normalize_separators, this keeps repeated slashes inside the text: "a//b/" gives "a//b".
std::string path_forward_slashes(std::string_view path) {
    std::string key(path);
    for (char& c : key)
        if (c == '\\')
            c = '/';
    size_t end = key.find_last_not_of('/');
    if (end == std::string::npos)
        return key.empty() ? key : "/";
    key.resize(end + 1);
    return key;
}

std::string normalize_path_key(std::string_view path) { return path_forward_slashes(path); }

std::string path_joined(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !path.ends_with('/'))
        path += '/';
    path += name;
    return path;
}
