#include "core/lanes.hpp"

#include "core/applog.hpp"
#include "core/threads.hpp"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

struct LanePool::Impl {
    struct Lane {
        std::deque<std::function<void()>> tasks;
    };

    std::string prefix;
    unsigned max_threads = 0;
    std::mutex lock;
    std::condition_variable wake;
    // A lane is in the map while it has a task queued or running; in `ready` while it has one
    // queued and no thread.
    std::unordered_map<std::string, Lane> lanes;
    std::deque<std::string> ready;
    std::vector<Thread> threads;
    size_t idle = 0;
    bool stopping = false;

    void work() {
        std::unique_lock guard(lock);
        for (;;) {
            ++idle;
            wake.wait(guard, [this] { return stopping || !ready.empty(); });
            --idle;
            if (stopping)
                return;
            std::string name = std::move(ready.front());
            ready.pop_front();
            auto lane = lanes.find(name);
            std::function<void()> task = std::move(lane->second.tasks.front());
            lane->second.tasks.pop_front();
            guard.unlock();
            run_guarded("a task of lane " + name, task);
            task = nullptr;
            guard.lock();
            // Taken again from the back of the queue, so that a busy lane never keeps a thread
            // from a lane that waits for one.
            lane = lanes.find(name);
            if (lane == lanes.end())
                continue; // stopped meanwhile
            if (lane->second.tasks.empty())
                lanes.erase(lane);
            else
                ready.push_back(std::move(name));
        }
    }

    // Called with the lock held: one thread more while more lanes wait than threads are free.
    void grow() {
        if (ready.size() <= idle || threads.size() >= max_threads)
            return;
        std::string name = prefix + std::to_string(threads.size());
        auto thread = start_thread(name, [this] { work(); });
        if (!thread) {
            log_error("lanes: " + thread.error());
            return;
        }
        threads.push_back(std::move(*thread));
    }
};

LanePool::LanePool(std::string thread_prefix, unsigned max_threads) : impl_(std::make_unique<Impl>()) {
    impl_->prefix = std::move(thread_prefix);
    impl_->max_threads = max_threads == 0 ? 1 : max_threads;
}

LanePool::~LanePool() { stop(); }

void LanePool::post(const std::string& lane, std::function<void()> task) {
    std::lock_guard guard(impl_->lock);
    if (impl_->stopping)
        return;
    auto [found, added] = impl_->lanes.try_emplace(lane);
    found->second.tasks.push_back(std::move(task));
    if (!added)
        return;
    impl_->ready.push_back(lane);
    impl_->grow();
    impl_->wake.notify_one();
}

void LanePool::stop() {
    std::vector<Thread> threads;
    {
        std::lock_guard guard(impl_->lock);
        impl_->stopping = true;
        threads = std::move(impl_->threads);
        impl_->threads.clear();
    }
    impl_->wake.notify_all();
    for (auto& thread : threads)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
        else if (thread.joinable())
            thread.detach();
    std::lock_guard guard(impl_->lock);
    impl_->lanes.clear();
    impl_->ready.clear();
}

namespace {

std::string normal_folder(std::string_view text) {
    std::string folder = std::filesystem::path(text).lexically_normal().string();
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.pop_back();
    return folder;
}

} // namespace

std::string lane_name(LanePlace place, std::string_view folder) {
    switch (place) {
    case LanePlace::Own:
        break;
    case LanePlace::Folder:
        return "folder:" + normal_folder(folder);
    case LanePlace::Writes:
        return "writes:" + normal_folder(folder);
    case LanePlace::Snapshots:
        return "snapshots:" + normal_folder(folder);
    case LanePlace::Session:
        return "session:" + std::string(folder);
    }
    return "own:" + std::string(folder);
}

std::string lane_name(const LaneOf& lane, std::string_view caller, const Json& args) {
    const Json* named = nullptr;
    if (lane.place != LanePlace::Own && args.is_object()) {
        auto found = args.find(std::string(lane.arg));
        if (found != args.end() && found->is_string())
            named = &*found;
    }
    // A call without the argument fails on it at once: its own lane is as good as any.
    if (!named)
        return lane_name(LanePlace::Own, caller);
    return lane_name(lane.place, named->get_ref<const std::string&>());
}
