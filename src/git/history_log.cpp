/*
 * Reads one page of commits by building a git log command from the query, parsing its output into
 * rows and then marking the rows that are not pushed. The marks come from a second git call and
 * are set on finished rows, so they always follow the parsing. A failed log is returned as an
 * error, while a failed marking leaves the rows as they are. On the first page, a text that could
 * be a hash is also looked up as a commit, and a match is added to the rows by full hash.
 */
#include "git/history_log.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/diff_rows.hpp"
#include "git/fields.hpp"
#include "git/runner.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace {

// Caps the walk for unpushed commits. One that lies beyond the cap is not listed and so keeps its
// pushed mark.
constexpr const char* unpushed_bound = "-n20000";

// Accepts 4 to 40 hex digits, so an ordinary word such as "dead" passes too. That is why the
// lookup adds to the text search and does not replace it.
bool looks_like_hash(std::string_view text) {
    return text.size() >= 4 && text.size() <= 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// What the page sent as a revision is one: never an option.
Result<GitArgs> log_args(const LogQuery& query, std::string_view text) {
    // An absent limit gives 300, and 5000 is cut to 2000.
    uint64_t limit = std::min(query.limit.value_or(log_page_default), log_page_max);
    uint64_t skip = query.skip.value_or(0);
    // --literal-pathspecs belongs to git itself and not to log, so it has to stand before the
    // subcommand.
    GitArgs args = {"--literal-pathspecs", "log", "--date-order", std::string(log_row_format),
                    "-n" + std::to_string(limit)};
    if (skip != 0)
        args.push_back("--skip=" + std::to_string(skip));
    // The text is joined to --grep= in one argument, so a search for "-n5" stays a search.
    if (!text.empty())
        args.insert(args.end(), {"--regexp-ignore-case", "--fixed-strings", "--grep=" + std::string(text)});
    if (query.author && !query.author->empty())
        args.push_back("--author=" + *query.author);
    if (query.since_days)
        args.push_back("--since=" + std::to_string(*query.since_days) + " days ago");
    // A named branch replaces the whole default set. Without one, HEAD is listed beside the
    // branches so that a detached commit no branch holds still shows.
    if (query.branch && !query.branch->empty()) {
        TRY_VOID(check_revision(*query.branch));
        args.insert(args.end(), {"--end-of-options", *query.branch});
    } else {
        args.insert(args.end(), {"--branches", "--remotes", "HEAD"});
    }
    // This has to be added last, since git takes everything behind "--" as a path.
    if (query.path && !query.path->empty())
        args.insert(args.end(), {"--", raw_name_bytes(*query.path)});
    return args;
}

// The commit a hash-like text names, flagged; none when it names none.
std::vector<LogRow> commit_by_hash(const std::string& repo, const std::string& text) {
    // Neither a refused text nor a failed read is an error here: the text may simply be a word
    // that names no commit.
    if (!check_revision(text))
        return {};
    // The closing "--" keeps git from taking the text for a file name.
    auto read = git_read(repo, {"log", "-1", std::string(log_row_format), "--end-of-options", text, "--"});
    if (!read)
        return {};
    // These rows need their own marking, because gv_log_read has already marked its page when it
    // calls this.
    std::vector<LogRow> rows = log_rows_parse(read->output.stdout);
    log_pushed_flags(repo, rows);
    return rows;
}

} // namespace

std::vector<std::string> refs_parse(std::string_view decorations) {
    std::vector<std::string> refs;
    while (!decorations.empty()) {
        size_t at = decorations.find(", ");
        std::string piece = trim_white_space(decorations.substr(0, at));
        // Without a further ", " the whole rest is consumed; adding 2 to npos would wrap round to
        // 1 and leave text behind. "HEAD -> main, origin/main" gives "HEAD|main" and then
        // "origin/main".
        decorations.remove_prefix(at == std::string_view::npos ? decorations.size() : at + 2);
        if (piece.empty())
            continue;
        if (piece.starts_with("HEAD -> "))
            piece = "HEAD|" + piece.substr(8);
        refs.push_back(std::move(piece));
    }
    return refs;
}

std::vector<LogRow> log_rows_parse(std::string_view output) {
    std::vector<LogRow> rows;
    for (std::string_view record : split_at_most(output, '\x1e', std::string_view::npos)) {
        // git ends each record with a line feed, which lands at the front of the next one and
        // would otherwise become part of its hash.
        while (!record.empty() && (record.front() == '\r' || record.front() == '\n'))
            record.remove_prefix(1);
        auto fields = split_at_most(record, '\x1f', std::string_view::npos);
        // Also drops the leftover behind the last record separator, which has no fields.
        if (fields.size() < 8)
            continue;
        LogRow row;
        row.hash = std::string(fields[0]);
        row.short_hash = std::string(fields[1]);
        // A root commit has no parents and a merge has several, separated by spaces.
        for (std::string_view parent : split_white_space(fields[2]))
            row.parents.emplace_back(parent);
        row.author = std::string(fields[3]);
        row.email = std::string(fields[4]);
        row.time_ms = seconds_to_ms(fields[5]);
        row.refs = refs_parse(fields[6]);
        row.subject = trim_end(fields[7]);
        rows.push_back(std::move(row));
    }
    return rows;
}

void log_pushed_flags(const std::string& repo, std::vector<LogRow>& rows) {
    if (rows.empty())
        return;
    auto remotes = git_read(repo, {"remote"});
    // With no remote there is nothing for --not --remotes to exclude, and every local commit would
    // be marked as unpushed.
    if (!remotes || trim_white_space(remotes->output.stdout).empty())
        return;
    auto listed = git_read(repo, {"rev-list", unpushed_bound, "--branches", "HEAD", "--not", "--remotes"});
    if (!listed)
        return;
    // The set holds views and not copies, so git's output must stay alive until the rows are
    // marked.
    std::unordered_set<std::string_view> unpushed;
    for (std::string_view line : diff_split_lines(listed->output.stdout))
        if (!line.empty())
            unpushed.insert(line);
    if (unpushed.empty())
        return;
    // rev-list prints full hashes, so the comparison needs the full hash and not the short one.
    for (LogRow& row : rows)
        row.pushed = !unpushed.contains(row.hash);
}

Result<std::vector<LogRow>> gv_log_read(const std::string& repo, const LogQuery& query) {
    // A text of white space alone becomes empty and then filters nothing.
    std::string text = trim_white_space(query.text.value_or(""));
    GitArgs args = TRY(log_args(query, text));
    std::vector<LogRow> rows = log_rows_parse(TRY(git_read(repo, args)).output.stdout);
    log_pushed_flags(repo, rows);
    // Only the first page looks the hash up, or the commit would turn up again on each later page.
    // The lookup ignores the other filters, and its row comes on top of the limit.
    if (query.skip.value_or(0) == 0 && looks_like_hash(text)) {
        for (LogRow& found : commit_by_hash(repo, text)) {
            // A commit already on the page keeps its place and is not moved to the front.
            bool listed = std::any_of(rows.begin(), rows.end(),
                                      [&](const LogRow& row) { return row.hash == found.hash; });
            if (!listed)
                rows.insert(rows.begin(), std::move(found));
        }
    }
    return rows;
}

Json log_row_to_value(const LogRow& row) {
    Json value = Json::object();
    value["hash"] = row.hash;
    value["short"] = row.short_hash;
    value["parents"] = row.parents;
    value["author"] = row.author;
    value["email"] = row.email;
    value["time_ms"] = row.time_ms;
    value["refs"] = row.refs;
    value["subject"] = row.subject;
    value["pushed"] = row.pushed;
    return value;
}
