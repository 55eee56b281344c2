#include "git/log.hpp"

#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"
#include "git/fields.hpp"
#include "git/newest_unpushed.hpp"
#include "git/oplog.hpp"
#include "git/runner.hpp"

#include <future>
#include <optional>

std::vector<CommitEntry> commit_log_parse(std::string_view text, const CommitSet& unpushed) {
    std::vector<CommitEntry> entries;
    for (std::string_view record : split(text, '\x1e')) {
        while (!record.empty() && (record.front() == '\r' || record.front() == '\n'))
            record.remove_prefix(1);
        auto pieces = split_at_most(record, '\x1f', 7);
        if (pieces.size() < 5)
            continue;
        CommitEntry entry;
        entry.hash = std::string(pieces[0]);
        entry.short_hash = std::string(pieces[1]);
        entry.subject = std::string(pieces[2]);
        entry.author = std::string(pieces[3]);
        entry.time_ms = seconds_to_ms(pieces[4]);
        if (pieces.size() > 5)
            for (std::string_view parent : split_words(pieces[5]))
                entry.parents.emplace_back(parent);
        entry.body = pieces.size() > 6 ? trim_white_space(pieces[6]) : std::string();
        entry.pushed = !unpushed.contains(entry.hash);
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// The pushed marks, worked out on a thread of their own while the log is read: the walk does not
// wait for the log, and the marks take the log's rows only once they are handed over. However the
// read ends, a throw included, the rows are handed over and the thread is waited for, so it never
// waits on rows that will not come.
class MarksBesideLog {
public:
    MarksBesideLog(const std::string& repo, uint32_t count, const std::vector<CommitEntry>& rows)
        : repo_(repo), count_(count), rows_(rows), rows_ready_(handed_over_.get_future()) {
        if (auto started = start_thread("git-unpushed",
                                        [this] { marks_ = newest_unpushed(repo_, count_, waited_rows()); }))
            marking_ = std::move(*started);
    }
    ~MarksBesideLog() { hand_over(); }
    MarksBesideLog(const MarksBesideLog&) = delete;
    MarksBesideLog& operator=(const MarksBesideLog&) = delete;

    // Once the rows are read (or the log failed and they stay empty).
    NewestUnpushed marks() {
        hand_over();
        if (!marking_)
            marks_ = newest_unpushed(repo_, count_, waited_rows());
        return std::move(marks_);
    }

private:
    LogRows waited_rows() {
        return [this]() -> const std::vector<CommitEntry>& {
            rows_ready_.wait();
            return rows_;
        };
    }

    void hand_over() {
        if (handed_)
            return;
        handed_ = true;
        handed_over_.set_value();
        if (marking_)
            marking_->join();
    }

    const std::string& repo_;
    uint32_t count_;
    const std::vector<CommitEntry>& rows_;
    std::promise<void> handed_over_;
    std::future<void> rows_ready_;
    bool handed_ = false;
    NewestUnpushed marks_;
    std::optional<Thread> marking_; // none when no thread could start: the marks come after the log
};

} // namespace

Result<std::vector<CommitEntry>> git_log_read(const std::string& repo, uint32_t count) {
    GitArgs log_args = {"log", "-n" + std::to_string(count), std::string(commit_log_format)};
    if (count == 0)
        return commit_log_parse(TRY(git_run(repo, log_args)), {});
    std::vector<CommitEntry> entries;
    MarksBesideLog marking(repo, count, entries);
    auto output = git_run(repo, log_args);
    if (output)
        entries = commit_log_parse(*output, {});
    NewestUnpushed unpushed = marking.marks();
    TRY(std::move(output));
    // Unknown is not pushed: a reading that failed must not pass for "everything is on a remote".
    if (unpushed.error)
        git_log_warn("log " + repo + ": which commits are pushed is unknown: " + first_line(*unpushed.error));
    for (CommitEntry& entry : entries)
        entry.pushed = !unpushed.every && !unpushed.error && !unpushed.commits.contains(entry.hash);
    return entries;
}

Json commit_to_value(const CommitEntry& entry) {
    Json value = Json::object();
    value["hash"] = entry.hash;
    value["short"] = entry.short_hash;
    value["subject"] = entry.subject;
    value["body"] = entry.body;
    value["author"] = entry.author;
    value["time_ms"] = entry.time_ms;
    value["pushed"] = entry.pushed;
    return value;
}
