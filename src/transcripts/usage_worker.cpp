#include "transcripts/usage_worker.hpp"

#include "core/applog.hpp"
#include "core/events.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"
#include "transcripts/usage_figures.hpp"
#include "transcripts/usage_tally.hpp"

#include <algorithm>
#include <exception>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr size_t most_first = 16; // transcripts named by Stops since the last scan that are read first
// How long after a Stop's scan the one more scan comes, for records written just after the hook.
constexpr auto follow_up_delay = std::chrono::seconds(2);

// A main transcript directly inside a project folder of the projects folder, and a regular file.
bool is_main_transcript(const fs::path& path, const fs::path& projects_dir, struct stat& info) {
    if (path.extension() != ".jsonl" || path.parent_path().parent_path() != projects_dir)
        return false;
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

uint64_t mtime_ms_of(const struct stat& info) {
    int64_t ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

} // namespace

UsageRescanWorker::UsageRescanWorker(std::shared_ptr<UsageState> usage, std::shared_ptr<Emitter> app,
                                     fs::path projects_dir)
    : usage_(std::move(usage)), app_(std::move(app)), projects_dir_(std::move(projects_dir)) {}

Result<std::shared_ptr<UsageRescanWorker>> UsageRescanWorker::start(std::shared_ptr<UsageState> usage,
                                                                    std::shared_ptr<Emitter> app,
                                                                    fs::path projects_dir) {
    auto worker =
        std::make_shared<UsageRescanWorker>(std::move(usage), std::move(app), std::move(projects_dir));
    auto started = start_thread("usage-rescan", [raw = worker.get()] { raw->run(); });
    if (!started)
        return fail("usage rescan: " + started.error());
    worker->thread_ = std::move(*started);
    return worker;
}

UsageRescanWorker::~UsageRescanWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void UsageRescanWorker::request(std::string transcript) {
    {
        std::lock_guard guard(lock_);
        pending_ = true;
        after_stop_ = true;
        if (!transcript.empty() && first_.size() < most_first)
            first_.push_back(std::move(transcript));
    }
    changed_.notify_all();
}

void UsageRescanWorker::refresh() {
    std::unique_lock guard(lock_);
    // No scan can touch the watch while the lock is held and none runs.
    if (settled_ && !pending_ && !running_ && !watch_->has_changes())
        return;
    uint64_t ticket = ++asked_;
    pending_ = true;
    changed_.notify_all();
    // The scan's save to disk comes after: the answer does not wait for it.
    changed_.wait(guard, [&] { return stopping_ || answered_ >= ticket; });
}

uint64_t UsageRescanWorker::scans() {
    std::lock_guard guard(lock_);
    return scans_;
}

void UsageRescanWorker::wait_idle() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return stopping_ || (!pending_ && !running_); });
}

void UsageRescanWorker::wait_loaded() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return stopping_ || loaded_; });
}

void UsageRescanWorker::run() {
    // The cache file is read here, not at start-up: a large one must not hold the window back.
    work_ = usage_cache_read(usage_->path);
    if (auto opened = FolderWatch::open())
        watch_ = std::move(*opened);
    bool first_walk = true;
    {
        std::lock_guard guard(usage_->lock);
        usage_->cache = work_;
        usage_figures_reset(*usage_);
    }
    {
        std::lock_guard guard(lock_);
        loaded_ = true;
    }
    changed_.notify_all();
    for (;;) {
        std::vector<std::string> first;
        bool after_stop = false;
        uint64_t serving = 0;
        {
            std::unique_lock guard(lock_);
            running_ = false;
            changed_.notify_all();
            wait_for_work(guard);
            if (stopping_)
                return;
            pending_ = false;
            running_ = true;
            first.swap(first_);
            after_stop = std::exchange(after_stop_, false);
            serving = asked_;
        }
        bool settled = false;
        try {
            // The first walk also sets the watches.
            UsageChanges changes = first_walk && watch_ ? walk_everything() : scan(first);
            first_walk = false;
            publish(changes);
            answer(serving);
            save_and_tell(changes);
            settled = watch_ && watch_->watching(projects_dir_);
        } catch (const std::exception& error) {
            applog_write_line("ERROR", std::string("usage rescan failed: ") + error.what());
        }
        answer(serving);
        std::lock_guard guard(lock_);
        ++scans_;
        settled_ = settled;
        if (after_stop)
            follow_up_ = std::chrono::steady_clock::now() + follow_up_delay;
    }
}

// Until a scan is asked for, the worker ends, or the follow-up of a Stop is due.
void UsageRescanWorker::wait_for_work(std::unique_lock<std::mutex>& guard) {
    while (!pending_ && !stopping_) {
        if (!follow_up_) {
            changed_.wait(guard);
        } else if (std::chrono::steady_clock::now() >= *follow_up_) {
            follow_up_.reset();
            pending_ = true;
        } else {
            changed_.wait_until(guard, *follow_up_);
        }
    }
}

void UsageRescanWorker::answer(uint64_t asked) {
    {
        std::lock_guard guard(lock_);
        answered_ = std::max(answered_, asked);
    }
    changed_.notify_all();
}

UsageChanges UsageRescanWorker::scan(const std::vector<std::string>& first) {
    // The sessions that just stopped first: their figures reach the pages before the walk ends.
    UsageChanges early;
    for (const auto& text : first) {
        fs::path path = text;
        struct stat info {};
        if (!is_main_transcript(path, projects_dir_, info))
            continue;
        std::string stem = path.stem().native();
        if (utf8_lossy(stem) != stem)
            stem.clear();
        if (usage_tally_file(work_.files, path, static_cast<uint64_t>(info.st_size), mtime_ms_of(info), stem))
            early.files.push_back(path.native());
    }
    publish(early);
    save_and_tell(early);
    return walk();
}

// Only the project folders in which something changed are listed again, and new ones; a projects
// folder not yet watched (it did not exist, or went away) or lost events mean the whole walk.
UsageChanges UsageRescanWorker::walk() {
    if (!watch_)
        return usage_scan_into(work_, projects_dir_);
    FolderWatch::Changes changed = watch_->take();
    if (!changed.complete || !watch_->watching(projects_dir_))
        return walk_everything();
    std::set<fs::path> projects;
    bool listing_changed = false;
    for (const auto& folder : changed.folders) {
        fs::path relative = folder.lexically_relative(projects_dir_);
        if (relative.empty() || relative.begin()->native() == "..")
            continue;
        if (relative == ".")
            listing_changed = true;
        else
            projects.insert(projects_dir_ / *relative.begin());
    }
    if (listing_changed)
        for (fs::path& project : usage_project_folders(projects_dir_))
            if (!watch_->watching(project))
                projects.insert(std::move(project));
    return walk_projects(projects);
}

UsageChanges UsageRescanWorker::walk_projects(const std::set<fs::path>& projects) {
    UsageChanges changes;
    bool watched = true;
    for (const auto& project : projects) {
        UsageChanges more = usage_scan_project(
            work_, project, [&](const fs::path& folder) { watched &= watch_->add(folder); });
        changes.files.insert(changes.files.end(), more.files.begin(), more.files.end());
        changes.agents.insert(changes.agents.end(), more.agents.begin(), more.agents.end());
    }
    if (!watched)
        watch_.reset();
    return changes;
}

UsageChanges UsageRescanWorker::walk_everything() {
    bool watched = true;
    UsageChanges changes = usage_scan_into(work_, projects_dir_,
                                           [&](const fs::path& folder) { watched &= watch_->add(folder); });
    if (!watched)
        watch_.reset(); // past the system's limit: walk everything from now on
    return changes;
}

// Saved before the pages hear of it, so that what they then read is on disk too.
void UsageRescanWorker::save_and_tell(const UsageChanges& changes) {
    if (changes.empty())
        return;
    usage_cache_save_changes(usage_->path, work_, changes);
    app_->emit("usage-update", Json::object());
}

void UsageRescanWorker::publish(const UsageChanges& changes) {
    if (changes.empty())
        return;
    std::lock_guard guard(usage_->lock);
    for (const auto& key : changes.files)
        usage_->cache.files[key] = work_.files[key];
    for (const auto& key : changes.agents)
        usage_->cache.agents[key] = work_.agents[key];
    usage_figures_changed(*usage_, changes);
}
