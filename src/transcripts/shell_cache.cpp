/*
 * One mutex guards a process-wide map from session to shell list: lookups copy a shell out under
 * it, and both ways of storing end in the same replacement of the whole list.
 */
#include "transcripts/shell_cache.hpp"

#include <unordered_map>

namespace {

struct ShellCache {
    std::mutex lock;
    std::unordered_map<std::string, std::vector<BackgroundShell>> sessions;
};

ShellCache& cache() {
    static ShellCache shells;
    return shells;
}

} // namespace

std::optional<BackgroundShell> background_shell_cache_get(const std::string& session,
                                                          const std::string& task) {
    std::lock_guard guard(cache().lock);
    auto found = cache().sessions.find(session);
    if (found == cache().sessions.end())
        return std::nullopt;
    for (const BackgroundShell& shell : found->second)
        if (shell.id == task)
            return shell;
    return std::nullopt;
}

void background_shell_cache_put(const std::string& session, std::vector<BackgroundShell> shells) {
    auto held = background_shell_cache_lock();
    background_shell_cache_put_locked(held, session, std::move(shells));
}

std::unique_lock<std::mutex> background_shell_cache_lock() { return std::unique_lock(cache().lock); }

// The lock argument is not checked; it makes the caller show that it holds one. The mutex is not
// recursive, so a holder must store through this function and not call the plain put or get.
void background_shell_cache_put_locked(const std::unique_lock<std::mutex>&, const std::string& session,
                                       std::vector<BackgroundShell> shells) {
    cache().sessions[session] = std::move(shells);
}
