#pragma once

#include "core/result.hpp"
#include "core/threads.hpp"
#include "platform/watch.hpp"
#include "transcripts/usage_cache.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Emitter;

// The one thread that keeps the usage figures: it reads the cache file first, then scans whenever
// asked. Asks that come while a scan runs fold into one next scan. A scan works on the thread's own
// copy and hands over only the states it changed, under the lock, so readers never wait for a scan.
class UsageRescanWorker {
public:
    // Starts the thread "usage-rescan", which reads the cache file and makes the first scan.
    static Result<std::shared_ptr<UsageRescanWorker>> start(std::shared_ptr<UsageState> usage,
                                                            std::shared_ptr<Emitter> app,
                                                            std::filesystem::path projects_dir);
    ~UsageRescanWorker();
    UsageRescanWorker(const UsageRescanWorker&) = delete;
    UsageRescanWorker& operator=(const UsageRescanWorker&) = delete;

    // A finished turn; never waits. `transcript` (may be empty) is tallied before the walk when it
    // is a main transcript of the projects folder. One more scan follows a little later: Claude Code
    // may write the turn's last records just after its Stop hook.
    void request(std::string transcript = {});
    // Scans for what is new and waits until the shared state holds it; answers at once when the
    // watch has seen no change since the last scan and none is asked for.
    void refresh();
    // Scans made so far, the first one included.
    uint64_t scans();
    // Blocks until no scan is asked for or running.
    void wait_idle();
    // Blocks until the cache file has been read into the shared state (the first scan may still run).
    void wait_loaded();

    UsageRescanWorker(std::shared_ptr<UsageState> usage, std::shared_ptr<Emitter> app,
                      std::filesystem::path projects_dir);

private:
    void run();
    void wait_for_work(std::unique_lock<std::mutex>& guard);
    // Tallies the named transcripts and hands them over, then walks; what the walk changed.
    UsageChanges scan(const std::vector<std::string>& first);
    UsageChanges walk();
    UsageChanges walk_everything();
    UsageChanges walk_projects(const std::set<std::filesystem::path>& projects);
    void publish(const UsageChanges& changes);
    void save_and_tell(const UsageChanges& changes);
    void answer(uint64_t asked);

    std::shared_ptr<UsageState> usage_;
    std::shared_ptr<Emitter> app_;
    const std::filesystem::path projects_dir_;
    Cache work_; // the thread's own copy; only the thread touches it
    // Which folders changed since the last scan; none where the system gives no watches, and then
    // every scan walks every folder.
    std::unique_ptr<FolderWatch> watch_;

    std::mutex lock_;
    std::condition_variable changed_;
    bool pending_ = true; // the first scan
    bool running_ = false;
    bool loaded_ = false;
    bool stopping_ = false;
    bool after_stop_ = false; // the asked scan follows a Stop
    // The last scan left every folder watched: until the watch sees a change, a scan finds nothing.
    bool settled_ = false;
    std::optional<std::chrono::steady_clock::time_point> follow_up_;
    uint64_t scans_ = 0;
    uint64_t asked_ = 0;    // refreshes asked for
    uint64_t answered_ = 0; // refreshes whose scan has been published
    std::vector<std::string> first_;
    Thread thread_;
};
