/*
 * Turns path texts from a console into the paths of existing regular files. The repository's top
 * is looked up once, then each candidate is trimmed, screened and tried at its possible places
 * until one is a file. The results keep the order of the candidates, with an empty entry where
 * nothing was found.
 */
#include "browser/console_paths.hpp"

#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "git/runner.hpp"
#include "platform/folders.hpp"

#include <string_view>
#include <sys/stat.h>

namespace {

// A rest that is absolute stands alone, as the system joins paths.
std::string joined(std::string_view folder, std::string_view rest) {
    // This also covers what is left after a prefix is cut: "~//etc/hosts" leaves "/etc/hosts",
    // which is not put below the home folder.
    return rest.starts_with('/') ? std::string(rest) : path_joined(folder, rest);
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a regular file counts, while a folder does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string_view without_leading_dots(std::string_view text) {
    // Repeated prefixes all go, so "././a" becomes "a"; "../a" is left alone.
    while (text.starts_with("./"))
        text.remove_prefix(2);
    return text;
}

// The places a candidate may name, in the order they are tried.
std::vector<std::string> places_of(std::string_view text, const std::string& cwd,
                                   const std::optional<std::string>& top) {
    if (text.starts_with('/'))
        return {std::string(text)};
    if (text.starts_with("~/")) {
        auto home = user_home();
        // Without a home folder there is nothing to try, and the candidate resolves to none.
        if (!home)
            return {};
        return {joined(home->string(), text.substr(2))};
    }
    std::string_view rest = without_leading_dots(text);
    std::vector<std::string> places;
    // The session folder comes first, so a name found in both places means the file there.
    if (!cwd.empty())
        places.push_back(joined(cwd, rest));
    if (top)
        places.push_back(joined(*top, rest));
    return places;
}

std::optional<std::string> resolve_one(const std::string& candidate, const std::string& cwd,
                                       const std::optional<std::string>& top) {
    std::string text = trim_white_space(candidate);
    // A NUL would end the path early in the system call, and a different file would be tested.
    if (text.empty() || text.size() > console_path_limit || text.find('\0') != std::string::npos)
        return std::nullopt;
    // The reference is not const, so the place that matches can be moved out.
    for (std::string& place : places_of(text, cwd, top))
        if (is_regular_file(place))
            return std::move(place);
    return std::nullopt;
}

} // namespace

std::vector<std::optional<std::string>> paths_resolve(const std::string& cwd,
                                                      const std::vector<std::string>& candidates) {
    std::optional<std::string> top = repo_root_of(cwd);
    std::vector<std::optional<std::string>> found;
    found.reserve(candidates.size());
    for (const std::string& candidate : candidates)
        found.push_back(resolve_one(candidate, cwd, top));
    return found;
}

std::optional<std::string> repo_root_of(const std::string& cwd) {
    // No system path can contain a NUL, so git is not asked.
    if (cwd.find('\0') != std::string::npos)
        return std::nullopt;
    return git_toplevel(cwd);
}
