/*
 * Searches a code root by handing the query to `git grep` and turning its NUL-separated output
 * into JSON hits. A blank query returns before any process starts. Otherwise the listing from
 * code_walk is used only to learn whether git lists the root, which picks between two sets of
 * arguments. The decoded output is then consumed one match at a time, until no full record is left
 * or the hit limit is passed.
 */
#include "browser/code.hpp"

#include "browser/code_walk.hpp"
#include "core/utf8.hpp"
#include "git/runner.hpp"

#include <charconv>

namespace {

constexpr size_t CODE_GREP_MAX_HITS = 1000;
constexpr size_t CODE_GREP_LINE_CHARS = 400;

// git does all the matching; the user's text only ever follows "-e".
GitArgs grep_args(const CodeGrepQuery& query, bool git) {
    // -I skips binary files, and --max-count ends each file after 100 matching lines, so a single
    // file cannot use up the hit limit.
    GitArgs args = {"-c", "core.quotepath=off", "grep", "-n", "-I", "-z", "--no-color", "--max-count", "100"};
    if (git) {
        args.push_back("--untracked");
    } else {
        args.push_back("--no-index");
        args.push_back("--exclude-standard");
    }
    if (!query.match_case)
        args.push_back("-i");
    if (query.word)
        args.push_back("-w");
    args.push_back(query.regex ? "-E" : "-F");
    args.push_back("-e");
    args.push_back(query.text);
    args.push_back("--");
    args.push_back(".");
    if (!git)
        for (std::string_view name : CODE_IGNORED_DIRS)
            args.push_back(":(exclude,glob)**/" + std::string(name) + "/**");
    return args;
}

std::optional<uint32_t> line_number(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number: "12" gives 12, while "12x", an empty text and 4294967296,
    // which overflows, give none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct GrepMatch {
    std::string_view path;
    std::string_view number;
    std::string_view text;
};

// One match of `git grep -z -n`: path NUL number NUL text LF. The path runs to the first NUL, so a
// line feed in a file name stays in the path; the text runs to the line feed.
std::optional<GrepMatch> next_match(std::string_view& rest) {
    // For "a.c", NUL, "12", NUL, "int x;", LF the separators sit at 3, 6 and 13, which gives a
    // path of 3 bytes, a number of 2 and a text of 6.
    size_t first = rest.find('\0');
    size_t second = first == std::string_view::npos ? first : rest.find('\0', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    size_t end = rest.find('\n', second + 1);
    GrepMatch match{rest.substr(0, first), rest.substr(first + 1, second - first - 1),
                    rest.substr(second + 1, end == std::string_view::npos ? end : end - second - 1)};
    // A last record without a line feed takes all that is left and empties `rest`, so the caller's
    // loop ends.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return match;
}

std::string first_line(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r'))
        text.remove_suffix(1);
    return std::string(text);
}

std::string shown_text(std::string_view text) {
    while (text.ends_with('\r'))
        text.remove_suffix(1);
    // The limit counts characters, not bytes, and the cut falls between characters: 401 become the
    // first 400 and an ellipsis.
    if (utf8_length(text) <= CODE_GREP_LINE_CHARS)
        return std::string(text);
    return std::string(utf8_prefix(text, CODE_GREP_LINE_CHARS)) + "\u2026";
}

} // namespace

Result<Json> code_grep(const std::string& root, const CodeGrepQuery& query) {
    Json hits = Json::array();
    if (is_blank(query.text))
        return Json{{"hits", std::move(hits)}, {"more", false}};
    SharedListing listing = TRY(code_walk(root, false));
    GitOutput output = TRY(git_output(root, grep_args(query, listing->git)));
    // `git grep` exits with 1 when nothing matched, which is an empty result and not an error.
    if (output.code == 1 && output.signal == 0)
        return Json{{"hits", std::move(hits)}, {"more", false}};
    if (output.code != 0 || output.signal != 0)
        return fail(output.stderr.empty() ? std::string("the search failed") : first_line(output.stderr));

    // The matches are views into this string, so it has to outlive the loop.
    std::string text = utf8_lossy(output.stdout);
    bool more = false;
    std::string_view rest = text;
    while (auto match = next_match(rest)) {
        std::optional<uint32_t> number = line_number(match->number);
        if (!number)
            continue;
        // Tested before the push, so `more` needs a 1001st match: exactly 1000 hits leave it
        // false.
        if (hits.size() >= CODE_GREP_MAX_HITS) {
            more = true;
            break;
        }
        hits.push_back(
            Json{{"path", std::string(match->path)}, {"line", *number}, {"text", shown_text(match->text)}});
    }
    return Json{{"hits", std::move(hits)}, {"more", more}};
}
