/*
 * Starts programs that outlive the call: argv is resolved, spawned in a session of its own and
 * handed to a background reaper, and opening a path takes the same route with xdg-open as the
 * program.
 */
#include "sessions/explorer.hpp"

#include "core/process.hpp"

#include <filesystem>

Result<void> launch_detached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return fail("nothing to start");
    std::string program = argv[0];
    // A name with a slash is used as given; a bare one such as xdg-open is looked up first.
    if (program.find('/') == std::string::npos) {
        auto found = find_executable(program);
        if (!found)
            return fail(program + ": " + "No such file or directory (os error 2)");
        program = *found;
    }
    SpawnOptions options;
    options.argv = argv;
    options.argv[0] = program;
    // Its own session: what it leaves behind when it ends is reaped with the consoles' orphans.
    options.new_session = true;
    auto child = spawn_process(options);
    if (!child)
        return fail(std::filesystem::path(argv[0]).filename().string() + ": " + child.error());
    reap_in_background(child->pid);
    return {};
}

Result<void> open_in_explorer(const std::string& path) { return launch_detached({"xdg-open", path}); }
