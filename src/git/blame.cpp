/*
 * Finds the commit that last changed one line by running git blame for that line and parsing its
 * porcelain record. blame_line builds the command and passes the output to blame_porcelain_parse,
 * which needs no repository; blame_info_to_value turns the result into JSON.
 */
#include "git/blame.hpp"

#include "core/utf8.hpp"
#include "git/diff_rows.hpp"
#include "git/fields.hpp"
#include "git/history.hpp"
#include "git/runner.hpp"

#include <algorithm>

Result<BlameInfo> blame_porcelain_parse(std::string_view output) {
    std::vector<std::string_view> lines = diff_split_lines(output);
    BlameInfo info;
    if (!lines.empty()) {
        auto words = split_white_space(lines.front());
        if (!words.empty())
            info.hash = std::string(words.front());
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.starts_with("author "))
            info.author = std::string(line.substr(7));
        else if (line.starts_with("author-time "))
            info.time_ms = seconds_to_ms(line.substr(12));
        else if (line.starts_with("summary "))
            info.summary = std::string(line.substr(8));
    }
    if (info.hash.empty())
        return fail("git blame returned nothing for that line");
    info.short_hash = info.hash.substr(0, 8);
    // all_of is true for an empty string, so the empty hash has to be refused before this.
    info.uncommitted = std::all_of(info.hash.begin(), info.hash.end(), [](char c) { return c == '0'; });
    return info;
}

Result<BlameInfo> blame_line(const std::string& repo, const std::optional<std::string>& rev,
                             const std::string& file, uint32_t line) {
    std::string range = std::to_string(line) + "," + std::to_string(line);
    // No textconv driver the repository names is run: blame reads the file's own lines.
    GitArgs args = {"--literal-pathspecs", "blame", "--porcelain", "--no-textconv", "-L", range};
    // `git blame` takes no --end-of-options: it is given the resolved commit's hash.
    if (rev && !rev->empty())
        args.push_back(TRY(resolve_commit(repo, *rev)));
    args.insert(args.end(), {"--", raw_name_bytes(file)});
    return blame_porcelain_parse(TRY(git_read(repo, args)).output.stdout);
}

Json blame_info_to_value(const BlameInfo& info) {
    Json value = Json::object();
    value["hash"] = info.hash;
    value["short"] = info.short_hash;
    value["author"] = info.author;
    value["time_ms"] = info.time_ms;
    value["summary"] = info.summary;
    value["uncommitted"] = info.uncommitted;
    return value;
}
