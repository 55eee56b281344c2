#include "platform/open.hpp"

#include "core/process.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"

#include <filesystem>
#include <thread>

namespace {

Result<void> run_xdg_open(const std::string& target) {
    auto program = find_executable("xdg-open");
    if (!program)
        return fail("xdg-open was not found on PATH");
    SpawnOptions options;
    options.argv = {*program, target};
    ChildProcess child = TRY(spawn_process(options));
    reap_in_background(child.pid);
    return {};
}

} // namespace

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
    if (path.empty() || path[0] == '-')
        return fail("not a path: " + path);
    return run_xdg_open(path);
}

Result<void> reveal_path(const std::string& path) {
    std::filesystem::path target(path);
    if (!target.is_absolute())
        return fail("not an absolute path: " + path);
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::is_directory(target, ec) ? target : target.parent_path();
    return run_xdg_open(folder.string());
}
