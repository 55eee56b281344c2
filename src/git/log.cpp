#include "git/log.hpp"

#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"
#include "git/fields.hpp"
#include "git/newest_unpushed.hpp"
#include "git/oplog.hpp"
#include "git/runner.hpp"

#include <future>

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

Result<std::vector<CommitEntry>> git_log_read(const std::string& repo, uint32_t count) {
    GitArgs log_args = {"log", "-n" + std::to_string(count), std::string(commit_log_format)};
    if (count == 0)
        return commit_log_parse(TRY(git_run(repo, log_args)), {});
    // The log does not wait for the pushed flags: both run side by side, and the marks may take
    // the log's rows once they are read.
    std::vector<CommitEntry> entries;
    std::promise<void> parsed;
    std::shared_future<void> rows_read = parsed.get_future().share();
    auto rows = [&]() -> const std::vector<CommitEntry>& {
        rows_read.wait();
        return entries;
    };
    NewestUnpushed unpushed;
    auto marking = start_thread("git-unpushed", [&] { unpushed = newest_unpushed(repo, count, rows); });
    auto output = git_run(repo, log_args);
    if (output)
        entries = commit_log_parse(*output, {});
    parsed.set_value();
    if (marking)
        marking->join();
    else
        unpushed = newest_unpushed(repo, count, rows);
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
