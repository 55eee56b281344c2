#include "turns/hook_worker.hpp"

#include "core/applog.hpp"
#include "core/events.hpp"
#include "core/files.hpp"
#include "core/lanes.hpp"
#include "core/paths.hpp"
#include "git/runner.hpp"
#include "sessions/hook_request.hpp"
#include "turns/edits.hpp"
#include "turns/turn_recording.hpp"
#include "turns/turn_store.hpp"

#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr size_t repo_cache_limit = 2000;
constexpr size_t prompt_repos = 4;
// Sessions whose events are handled at the same time; more wait for a thread.
constexpr unsigned session_threads = 8;

std::string text_of(const Json& payload, const char* key) {
    auto found = payload.find(key);
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// True when the session's file holds an open turn of the repository; read without the lock.
bool turn_open_for_repo(const TurnsFolder& turns, const std::string& key, const std::string& repo) {
    std::string wanted = normalize_path_key(repo);
    for (const Turn& turn : load_turns(turns, key))
        if (!turn.after && normalize_path_key(turn.repo) == wanted)
            return true;
    return false;
}

// Handles the events of several sessions at once, each session's in the order sent (its lane).
class HookWorker {
public:
    explicit HookWorker(HookWorkerHandles handles) : h_(std::move(handles)) {}

    void handle(HookMessage& message) {
        const Json& payload = message.payload;
        if (!payload.is_object())
            return;
        std::string key = hook_session_key(payload);
        auto event = payload.find("hook_event_name");
        if (key.empty() || event == payload.end() || !event->is_string())
            return;
        const std::string& name = event->get_ref<const std::string&>();
        if (name == "UserPromptSubmit")
            prompt_submitted(payload, key);
        else if (name == "PreToolUse")
            tool_about_to_edit(payload, key, message.reply);
        else if (name == "PostToolUse")
            record_edit(*h_.edits, payload, key);
        else if (name == "Stop" || name == "SessionEnd")
            stopped(key, name == "SessionEnd");
    }

private:
    void turn_update(const std::string& key) {
        try {
            h_.app->emit("turn-update", Json::object({{"session", key}}));
        } catch (const std::exception&) {
            // the pages learn at the next update
        }
    }

    void prompt_submitted(const Json& payload, const std::string& key) {
        std::string label = turn_label(text_of(payload, "prompt"));
        {
            std::lock_guard guard(lock_);
            prompt_labels_[key] = label;
        }
        std::vector<std::string> repos;
        bool lazy = false;
        if (auto repo = git_toplevel(text_of(payload, "cwd"))) {
            repos.push_back(*repo);
        } else {
            repos = session_turn_repos(*h_.turns, key, prompt_repos);
            lazy = true;
        }
        bool began = false;
        for (const std::string& repo : repos) {
            HookReply none;
            began |= snapshot_before_prompt(*h_.turns, *h_.history, key, repo, label, lazy, none);
        }
        if (began)
            turn_update(key);
    }

    void tool_about_to_edit(const Json& payload, const std::string& key, HookReply& reply) {
        auto file = hook_touched_file(payload);
        if (!file)
            return;
        std::filesystem::path folder = file->parent_path();
        if (folder.empty())
            return;
        auto repo = repo_of_folder(folder.string());
        if (!repo || turn_open_for_repo(*h_.turns, key, *repo))
            return;
        std::string text;
        {
            std::lock_guard guard(lock_);
            auto label = prompt_labels_.find(key);
            if (label != prompt_labels_.end())
                text = label->second;
        }
        if (snapshot_before_prompt(*h_.turns, *h_.history, key, *repo, text, true, reply))
            turn_update(key);
    }

    void stopped(const std::string& key, bool session_ended) {
        flush_edits(*h_.edits);
        if (session_ended) {
            std::lock_guard guard(lock_);
            prompt_labels_.erase(key);
        }
        if (close_open_turns(*h_.turns, key))
            turn_update(key);
    }

    // The repository of a folder that may not exist yet: that of its nearest existing parent. The
    // answer, none included, is kept until the cache grows past its limit.
    std::optional<std::string> repo_of_folder(const std::string& folder) {
        {
            std::lock_guard guard(lock_);
            if (repo_cache_.size() > repo_cache_limit)
                repo_cache_.clear();
            if (auto known = repo_cache_.find(folder); known != repo_cache_.end())
                return known->second;
        }
        std::optional<std::string> repo;
        for (std::filesystem::path at = folder;; at = at.parent_path()) {
            if (is_directory(at.string())) {
                repo = git_toplevel(at.string());
                break;
            }
            if (at == at.parent_path() || at.parent_path().empty())
                break;
        }
        std::lock_guard guard(lock_);
        repo_cache_[folder] = repo;
        return repo;
    }

    HookWorkerHandles h_;
    std::mutex lock_; // of the two maps
    std::map<std::string, std::string> prompt_labels_;
    std::map<std::string, std::optional<std::string>> repo_cache_;
};

// The reply of a marker, answered once nothing holds it: each event holds the one of its time.
std::shared_ptr<HookReply> next_marker() {
    return std::shared_ptr<HookReply>(new HookReply(), [](HookReply* reply) {
        answer_reply(*reply);
        delete reply;
    });
}

} // namespace

void hook_event_loop(HookReceiver receiver, HookWorkerHandles handles) {
    HookWorker worker(std::move(handles));
    // A session whose repository makes git wait (a FIFO its snapshot meets) holds its own lane, and
    // the turns of the others are recorded meanwhile. Declared after the worker: ended first.
    LanePool sessions("hook-events-", session_threads);
    std::shared_ptr<HookReply> marker = next_marker();
    while (auto message = receiver.receive()) {
        if (message->payload.is_null()) {
            // A marker is answered once the events sent before it are handled.
            *marker = std::move(message->reply);
            marker = next_marker();
            continue;
        }
        std::string key = message->payload.is_object() ? hook_session_key(message->payload) : std::string();
        if (key.empty()) {
            answer_reply(message->reply); // nothing to handle
            continue;
        }
        auto shared = std::make_shared<HookMessage>(std::move(*message));
        sessions.post(key, [&worker, shared, held = marker] {
            try {
                worker.handle(*shared);
            } catch (const std::exception& error) {
                log_warn(std::string("turn  hook event not handled: ") + error.what());
            }
            answer_reply(shared->reply);
        });
    }
    // The lanes drop what they still hold when they end: it is handled first.
    std::promise<void> done;
    std::future<void> handled = done.get_future();
    *marker = std::move(done);
    marker.reset();
    handled.wait();
}

void wait_for_hook_events(const HookSender& events, std::chrono::milliseconds limit) {
    // A marker behind them: the channel keeps sending order, and the worker answers its reply once it
    // has come that far. A worker that is gone drops the marker, which ends the wait at once.
    HookMessage marker{Json(), std::promise<void>()};
    std::future<void> reached = marker.reply->get_future();
    if (events.send(std::move(marker)))
        reached.wait_for(limit);
}
