/*
 * Opens a turn ahead of a prompt and ends open turns later, both by writing the working tree as a
 * git tree. Opening takes two snapshots side by side, the turn's on the calling thread and the
 * snapshot store's on a second one, waits for both, answers the hook and then commits to the
 * store. One tree serves as the end of the previous turn and the start of the next. The turn list
 * is loaded, changed and saved within one hold of the session's lock.
 */
#include "turns/turn_recording.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "turns/history_state.hpp"
#include "turns/snapshot_store.hpp"
#include "turns/snapshots.hpp"
#include "turns/turn_store.hpp"

#include <exception>
#include <thread>

namespace {

constexpr size_t label_length = 140;

using HistoryTree = Result<std::optional<std::string>>;

uint64_t now_unsigned() { return static_cast<uint64_t>(now_ms()); }

// The snapshot store's tree of the folder, taken on a thread of its own while the turn is recorded.
class HistoryTreeTask {
public:
    // The thread writes result_ through this, so the object cannot be copied and its destructor
    // joins; result_ is read only after a join. folder is copied into the thread, but history is a
    // reference and must outlive it. A std::exception becomes a failed result that take hands on.
    HistoryTreeTask(HistoryState& history, const std::string& folder) {
        auto started = start_thread("turn-history", [this, &history, folder] {
            try {
                result_ = history_tree_before_prompt(history, folder);
            } catch (const std::exception&) {
                result_ = fail("snapshot thread failed");
            }
        });
        if (started)
            thread_ = std::move(*started);
        else
            result_ = fail("snapshot thread failed: " + started.error());
    }
    HistoryTreeTask(const HistoryTreeTask&) = delete;
    HistoryTreeTask& operator=(const HistoryTreeTask&) = delete;
    ~HistoryTreeTask() { join(); }

    HistoryTree take() {
        join();
        return std::move(result_);
    }

private:
    void join() {
        if (thread_.joinable())
            thread_.join();
    }

    Thread thread_;
    HistoryTree result_ = std::optional<std::string>();
};

// A failed tree or commit is logged and goes no further, because the turn does not depend on it.
// An empty optional commits nothing.
void record_history(HistoryState& history, const std::string& repo, std::string_view label,
                    const std::string& key, HistoryTree tree) {
    if (!tree) {
        log_warn("hist  snapshot failed: " + tree.error());
        return;
    }
    if (!*tree)
        return;
    auto made = history_commit(history, repo, **tree, "Before: " + std::string(label), "auto");
    if (!made)
        log_warn("hist  snapshot failed: " + made.error());
    else if (*made)
        log_info("hist  snapshot before a prompt of " + short_id(key));
}

// Under the turns lock: the tree now, the session's open turn of the repository ended with it and
// the new turn appended.
Result<void> begin_turn(TurnsFolder& turns, const std::string& key, const std::string& repo,
                        std::string_view label, bool lazy) {
    return turns.with_lock(key, [&](const std::filesystem::path& folder) -> Result<void> {
        TurnsUpdate update = load_turns_for_update(folder, key);
        std::string tree = TRY(write_tree_snapshot(repo));
        std::string wanted = normalize_path_key(repo);
        // Searched from the newest, and the break ends just one open turn. Repositories are
        // compared by normalized key, so spellings that share a key count as one.
        for (auto turn = update.list.rbegin(); turn != update.list.rend(); ++turn) {
            if (turn->after || normalize_path_key(turn->repo) != wanted)
                continue;
            // A failed file list does not keep the turn open: it ends with no files listed.
            turn->files =
                turn_files_between(turn->repo, turn->before, tree).value_or(std::vector<TurnFile>{});
            turn->after = tree;
            turn->ended_ms = now_unsigned();
            break;
        }
        Turn next;
        next.session = key;
        next.repo = repo;
        next.kind = "turn";
        next.label = turn_label(label);
        next.before = tree;
        next.lazy = lazy;
        append_turn(update.list, std::move(next));
        save_turns(folder, key, update);
        return {};
    });
}

} // namespace

void answer_reply(HookReply& reply) {
    if (!reply)
        return;
    try {
        reply->set_value();
    } catch (const std::future_error&) {
        // answered already
    }
    reply.reset();
}

// A prompt of "fix it", CR, LF and more text gives "fix it". A CR at the end of a prompt without
// any LF stays.
std::string turn_label(std::string_view prompt) {
    std::string_view line = prompt.substr(0, prompt.find('\n'));
    if (line.size() < prompt.size() && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string text = utf8_lossy(line);
    return std::string(utf8_prefix(text, label_length));
}

bool snapshot_before_prompt(TurnsFolder& turns, HistoryState& history, const std::string& key,
                            const std::string& repo, std::string_view label, bool lazy, HookReply& reply) {
    HistoryTreeTask history_tree(history, repo);
    Result<void> begun = begin_turn(turns, key, repo, label, lazy);
    HistoryTree tree = history_tree.take();
    // Answered once both trees are taken, so the edit the hook holds back cannot slip into them,
    // and also when a snapshot failed, so the hook is not left waiting. The commit needs just the
    // finished tree and can follow.
    answer_reply(reply);
    record_history(history, repo, label, key, std::move(tree));
    if (!begun) {
        log_warn("turn  " + short_id(key) + " snapshot failed: " + begun.error());
        return false;
    }
    log_info("turn  " + short_id(key) + " began" + (lazy ? " (repository below its folder)" : ""));
    return true;
}

bool close_open_turns(TurnsFolder& turns, const std::string& key) {
    bool changed = false;
    bool ended_fresh = false;
    size_t last_files = 0;
    std::optional<std::string> error;
    turns.with_lock(key, [&](const std::filesystem::path& folder) {
        TurnsUpdate update = load_turns_for_update(folder, key);
        for (Turn& turn : update.list) {
            if (turn.after)
                continue;
            // A repository folder that is gone cannot be snapshot again, so its turn ends with the
            // tree it began with. That is saved, but does not count as a fresh end: alone it
            // leaves the answer false.
            if (!is_directory(turn.repo)) {
                turn.after = turn.before;
                turn.ended_ms = now_unsigned();
                changed = true;
                continue;
            }
            auto ended = [&]() -> Result<void> {
                std::string tree = TRY(write_tree_snapshot(turn.repo));
                turn.files = TRY(turn_files_between(turn.repo, turn.before, tree));
                turn.after = tree;
                return {};
            }();
            // This turn stays open for a later call, and the remaining turns are still tried.
            if (!ended) {
                error = ended.error();
                continue;
            }
            turn.ended_ms = now_unsigned();
            changed = true;
            ended_fresh = true;
            last_files = turn.files.size();
        }
        if (changed) {
            // Done after the loop, since erasing inside it would invalidate its iterators. Revert
            // turns and turns still open stay.
            std::erase_if(update.list, [](const Turn& turn) {
                return turn.lazy && turn.after && turn.files.empty() && turn.kind == "turn";
            });
            save_turns(folder, key, update);
        }
    });
    // last_files belongs to the last turn ended, not to a sum: turns of 3 and then 5 files log 5.
    if (ended_fresh) {
        log_info("turn  " + short_id(key) + " ended: " + std::to_string(last_files) + " file(s) changed");
        return true;
    }
    if (error)
        log_warn("turn  " + short_id(key) + " snapshot failed: " + *error);
    return false;
}
