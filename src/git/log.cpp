#include "git/log.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/diff_rows.hpp"
#include "git/fields.hpp"
#include "git/runner.hpp"

std::vector<CommitEntry> commit_log_parse(std::string_view text, const CommitSet& unpushed) {
    std::vector<CommitEntry> entries;
    for (std::string_view record : split(text, '\x1e')) {
        while (!record.empty() && (record.front() == '\r' || record.front() == '\n'))
            record.remove_prefix(1);
        auto pieces = split_at_most(record, '\x1f', 6);
        if (pieces.size() < 5)
            continue;
        CommitEntry entry;
        entry.hash = std::string(pieces[0]);
        entry.short_hash = std::string(pieces[1]);
        entry.subject = std::string(pieces[2]);
        entry.author = std::string(pieces[3]);
        entry.time_ms = seconds_to_ms(pieces[4]);
        entry.body = pieces.size() > 5 ? trim_white_space(pieces[5]) : std::string();
        entry.pushed = !unpushed.contains(entry.hash);
        entries.push_back(std::move(entry));
    }
    return entries;
}

CommitSet unpushed_commits(const std::string& repo) {
    CommitSet set;
    auto output = git_run(repo, {"rev-list", "HEAD", "--not", "--remotes"});
    if (!output)
        return set;
    for (std::string_view line : diff_split_lines(*output))
        if (!line.empty())
            set.emplace(line);
    return set;
}

Result<std::vector<CommitEntry>> git_log_read(const std::string& repo, uint32_t count) {
    std::string output =
        TRY(git_run(repo, {"log", "-n" + std::to_string(count), std::string(commit_log_format)}));
    return commit_log_parse(output, unpushed_commits(repo));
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
