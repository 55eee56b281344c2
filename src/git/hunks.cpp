/*
 * Reads one file's diff from git, cuts it into hunks for display, and stages or unstages the hunks
 * picked from it. Showing and applying share the same read and the same split, so a hunk's index
 * means its position in both. Applying reads the diff afresh and compares each picked hunk's
 * header with the one sent back, which catches a file that changed in between. The display holds
 * converted text, while the patch is put together from git's raw bytes.
 */
#include "git/hunks.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "git/diff_rows.hpp"
#include "git/runner.hpp"

#include <charconv>

namespace {

// Converted just as read_hunk converts the shown header, so a header with invalid UTF-8 still
// compares equal.
std::string first_line_of(std::string_view hunk) { return utf8_lossy(hunk.substr(0, hunk.find('\n'))); }

// A binary change has no "@@ " line, so git's message about it ends up in the part before the
// hunks.
std::optional<std::string> header_note(std::string_view header) {
    std::string text = utf8_lossy(header);
    for (std::string_view line : diff_split_lines(text))
        if (line.starts_with("Binary files ") || line.starts_with("GIT binary patch"))
            return "binary file - stage or unstage it as a whole";
    return std::nullopt;
}

Hunk read_hunk(std::string_view bytes, uint32_t index) {
    Hunk hunk;
    hunk.index = index;
    std::string text = utf8_lossy(bytes);
    auto lines = diff_split_lines(text);
    if (lines.empty())
        return hunk;
    hunk.header = std::string(lines.front());
    // This is a view into hunk.header, which must not change while the range is read. "@@ -12,3
    // +12,4 @@" leaves "-12,3" and "+12,4" as the first two words.
    std::string_view range = hunk.header;
    while (range.starts_with("@@ "))
        range.remove_prefix(3);
    auto words = split_words(range);
    uint32_t old_no = hunk_range_start(words.size() > 0 ? words[0] : std::string_view());
    uint32_t new_no = hunk_range_start(words.size() > 1 ? words[1] : std::string_view());
    // Each side has its own counter, and a line moves only the sides it exists on. Starting from
    // 12 and 12, a context line is 12/12, a deletion then takes old 13, an addition takes new 13,
    // and the next context line is 14/14.
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.starts_with('+')) {
            hunk.lines.push_back({"add", std::nullopt, new_no++, std::string(line.substr(1))});
            ++hunk.adds;
        } else if (line.starts_with('-')) {
            hunk.lines.push_back({"del", old_no++, std::nullopt, std::string(line.substr(1))});
            ++hunk.dels;
        } else if (line.starts_with('\\')) {
            // The marker is no line of the file, so neither counter moves.
            continue; // "\ No newline at end of file"
        } else {
            // A wholly empty line has no leading mark to cut off and counts as blank context.
            std::string rest = line.empty() ? std::string() : std::string(line.substr(1));
            hunk.lines.push_back({"ctx", old_no++, new_no++, std::move(rest)});
        }
    }
    return hunk;
}

// A side the line does not exist on becomes null in the JSON.
Json optional_number(const std::optional<uint32_t>& number) { return number ? Json(*number) : Json(nullptr); }

} // namespace

// `file` is the text work_status gave for the path: git gets its raw bytes.
Result<std::string> hunk_diff_read(const std::string& repo, const std::string& file, bool cached) {
    // Fixed prefixes: with a user's diff.noprefix the patch would lack file names and git apply refuses it.
    GitArgs args = {"--literal-pathspecs", "diff", "--no-color", "--no-ext-diff", "--src-prefix=a/",
                    "--dst-prefix=b/",     "-U3"};
    // With --cached git compares the index with HEAD, without it the working tree with the index.
    if (cached)
        args.push_back("--cached");
    args.insert(args.end(), {"--", raw_name_bytes(file)});
    GitOutput output = TRY(git_output(repo, args));
    // An output can be delivered although git exited with an error or was ended by a signal, so
    // both are checked before the text is used as a diff.
    if (output.code != 0 || output.signal != 0)
        return fail(output.stderr.empty() ? std::string("git diff failed") : output.stderr);
    return std::move(output.stdout);
}

// The parts are views into `diff`, which must outlive them. Only line starts are tested: content
// lines in a hunk carry a leading mark, so "@@ " inside the file's own text does not start a hunk.
SplitDiff diff_hunks_split(std::string_view diff) {
    SplitDiff split;
    // Stays at the end when no hunk is found, which makes the whole diff the header.
    size_t header_end = diff.size();
    std::optional<size_t> hunk_start;
    for (size_t at = 0; at < diff.size();) {
        size_t feed = diff.find('\n', at);
        size_t next = feed == std::string_view::npos ? diff.size() : feed + 1;
        if (diff.substr(at, 3) == "@@ ") {
            // A new "@@ " line closes the hunk before it; the last hunk is closed after the loop.
            if (hunk_start)
                split.hunks.push_back(diff.substr(*hunk_start, at - *hunk_start));
            else
                header_end = at;
            hunk_start = at;
        }
        at = next;
    }
    if (hunk_start)
        split.hunks.push_back(diff.substr(*hunk_start));
    split.header = diff.substr(0, header_end);
    return split;
}

uint32_t hunk_range_start(std::string_view word) {
    // from_chars takes no sign for an unsigned number, so the sign has to go first.
    while (!word.empty() && (word.front() == '-' || word.front() == '+'))
        word.remove_prefix(1);
    word = word.substr(0, word.find(','));
    uint32_t start = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), start);
    // The whole word must be a number that fits: "12x" and an overflowing value both give 1, while
    // the "-0,0" of a new file gives 0.
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return 1;
    return start;
}

Result<FileHunks> work_hunks_read(const std::string& repo, const std::string& file, bool staged) {
    std::string diff = TRY(hunk_diff_read(repo, file, staged));
    FileHunks result{file, staged, {}, std::nullopt};
    // Checked before splitting, so an oversized diff costs no per-line work and returns with a
    // note and no hunks.
    if (diff.size() > diff_size_limit) {
        result.note = "diff too large to show (" + std::to_string(diff.size() / 1024) + " KB)";
        return result;
    }
    SplitDiff split = diff_hunks_split(diff);
    result.note = header_note(split.header);
    // A binary note takes precedence. Otherwise an empty diff means no change, and a header
    // without hunks means that only the mode or name differs.
    if (!result.note && split.hunks.empty())
        result.note = diff.empty() ? "nothing here" : "no line changes (mode or rename only)";
    for (size_t i = 0; i < split.hunks.size(); ++i)
        result.hunks.push_back(read_hunk(split.hunks[i], static_cast<uint32_t>(i)));
    return result;
}

Result<void> work_apply_hunks_exec(const std::string& repo, const std::string& file, bool staged,
                                   const std::vector<uint32_t>& picks,
                                   const std::vector<std::string>& headers) {
    // No picks is a success that runs no git command.
    if (picks.empty())
        return {};
    std::string diff = TRY(hunk_diff_read(repo, file, staged));
    SplitDiff split = diff_hunks_split(diff);
    // The file header has to lead the patch, since it tells git apply which file the hunks belong
    // to.
    std::string patch(split.header);
    for (size_t i = 0; i < picks.size(); ++i) {
        uint32_t pick = picks[i];
        // `headers` runs parallel to `picks`, and a pick without a header is refused. Nothing is
        // applied until every pick has passed, so one stale hunk stops them all.
        if (pick >= split.hunks.size() || i >= headers.size() ||
            trim_end(headers[i]) != trim_end(first_line_of(split.hunks[pick])))
            return fail("the file changed since it was shown - refresh");
        patch.append(split.hunks[pick]);
    }
    // --cached changes the index alone and leaves the working tree untouched; nowarn keeps white
    // space in the changes from raising warnings.
    GitArgs args = {"apply", "--cached", "--whitespace=nowarn"};
    // The staged diff leads from HEAD to the index, so applying it in reverse takes the change
    // back out of the index.
    if (staged)
        args.push_back("-R");
    // Makes git apply read the patch from standard input.
    args.push_back("-");
    TRY(git_run_input(repo, args, {}, patch, GitTrust::UserWrite));
    return {};
}

Json file_hunks_to_value(const FileHunks& hunks) {
    Json list = Json::array();
    for (const Hunk& hunk : hunks.hunks) {
        Json lines = Json::array();
        for (const HunkLine& line : hunk.lines)
            lines.push_back(Json{{"kind", line.kind},
                                 {"old_no", optional_number(line.old_no)},
                                 {"new_no", optional_number(line.new_no)},
                                 {"text", line.text}});
        list.push_back(Json{{"index", hunk.index},
                            {"header", hunk.header},
                            {"adds", hunk.adds},
                            {"dels", hunk.dels},
                            {"lines", std::move(lines)}});
    }
    Json value = Json::object();
    value["path"] = hunks.path;
    value["staged"] = hunks.staged;
    value["hunks"] = std::move(list);
    // The note is null when there is nothing to explain, so the key is present either way.
    value["note"] = hunks.note ? Json(*hunks.note) : Json(nullptr);
    return value;
}
