#include "platform/detached.hpp"

#include "core/process.hpp"
#include "platform/procs.hpp"

Result<void> start_detached(const std::vector<std::string>& argv, const std::string& cwd) {
    if (argv.empty())
        return fail("no program to start");
    SpawnOptions options;
    options.argv = argv;
    options.cwd = cwd;
    // Its own session: the orphan reaper takes it and what it leaves behind once they end.
    options.new_session = true;
    pid_t pid;
    {
        OwnChildGuard guard;
        ChildProcess child = TRY(spawn_process(options));
        pid = child.pid;
        guard.keep(pid);
    }
    reap_when_ended(pid);
    return {};
}
