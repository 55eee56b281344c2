/*
 * Opens links, files and folders through xdg-open, and starts other programs detached. The three
 * openers each check their argument first and then meet in one helper, which goes through
 * launch_program, so a refused argument starts nothing. Failures come back as text in the Result.
 */
#include "platform/open.hpp"

#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/detached.hpp"

#include <filesystem>

namespace {

Result<void> run_xdg_open(const std::string& target) {
    if (!find_executable("xdg-open"))
        return fail("xdg-open was not found on PATH");
    return launch_program({"xdg-open", target});
}

} // namespace

Result<void> launch_program(const std::vector<std::string>& argv) {
    if (argv.empty())
        return fail("nothing to start");
    // Only the last part of the program's path goes into a start error: "/usr/bin/foo" is reported
    // as "foo: ...".
    std::string name = std::filesystem::path(argv[0]).filename().string();
    std::vector<std::string> resolved = argv;
    // A name with a slash is taken as a path and used unchanged; a bare name is looked up first.
    if (argv[0].find('/') == std::string::npos) {
        auto found = find_executable(argv[0]);
        if (!found)
            return fail(argv[0] + ": No such file or directory (os error 2)");
        resolved[0] = *found;
    }
    if (auto started = start_detached(resolved, ""); !started)
        return fail(name + ": " + started.error());
    return {};
}

bool url_may_be_opened(const std::string& url) {
    std::string lower = to_lower_ascii(url.substr(0, 8));
    return starts_with(lower, "mailto:") || starts_with(lower, "tel:") || starts_with(lower, "http://") ||
           starts_with(lower, "https://");
}

Result<void> open_url(const std::string& url) {
    if (!url_may_be_opened(url))
        return fail("opening " + url + " is not allowed");
    return run_xdg_open(url);
}

Result<void> open_path(const std::string& path) {
    // A leading '-' would reach xdg-open as an option instead of a file.
    if (path.empty() || path[0] == '-')
        return fail("not a path: " + path);
    return run_xdg_open(path);
}

Result<void> reveal_path(const std::string& path) {
    std::filesystem::path target(path);
    if (!target.is_absolute())
        return fail("not an absolute path: " + path);
    std::error_code ec;
    // A file, or a path that cannot be examined, shows its parent folder: "/a/b.txt" opens "/a".
    std::filesystem::path folder = std::filesystem::is_directory(target, ec) ? target : target.parent_path();
    return run_xdg_open(folder.string());
}
