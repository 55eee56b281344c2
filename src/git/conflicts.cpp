/*
 * Reads a file's merge conflict from the git index and settles it. conflict_read fetches the three
 * stages, has merge_stages run git merge-file on them in a temporary folder, and lets
 * merge_output_parse cut the result into text and conflict blocks. conflict_resolve writes chosen
 * lines and conflict_take keeps one side whole; both first go through conflicted_target, which
 * checks the path and that the file is still in conflict, and both end by updating the index,
 * which is what ends the conflict for git.
 */
#include "git/conflicts.hpp"

#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/outside_file.hpp"
#include "core/paths.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8.hpp"
#include "git/diff_rows.hpp"
#include "git/fields.hpp"
#include "git/oplog.hpp"
#include "git/runner.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Longer than git's usual 7, so that file lines that look like ordinary conflict markers stay
// text. The four marker strings and the --marker-size option must all use this length.
constexpr size_t marker_size = 24;
// A larger side of ours or theirs is shown as "binary" and not merged.
constexpr size_t side_limit = 3 * 1024 * 1024;
const std::string opening(marker_size, '<');
const std::string base_marker(marker_size, '|');
const std::string separator(marker_size, '=');
const std::string closing(marker_size, '>');

const char* const not_in_conflict = "this file is not in conflict any more - refresh";
const char* const outside = "that path is not inside the folder";

// Accepts the bare marker or the marker, a space and a label, as in the opening line that ends in
// " ours". A run of 25 characters is not a marker.
bool is_marker(std::string_view line, const std::string& marker) {
    return line == marker ||
           (line.starts_with(marker) && line.size() > marker.size() && line[marker.size()] == ' ');
}

// The temporary merge folder: private, new, and removed with everything in it on every outcome.
class MergeFolder {
public:
    static Result<MergeFolder> make() {
        const char* tmp = std::getenv("TMPDIR");
        fs::path parent = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
        TRY_VOID(make_dirs(parent));
        fs::path path = parent / ("tb-merge-" + uuid_v4_simple());
        // mkdir fails if the name exists, so a folder or link already there is never adopted. Mode
        // 0700 keeps the file contents from other users.
        if (::mkdir(path.c_str(), 0700) != 0)
            return fail(os_error(errno));
        return MergeFolder(std::move(path));
    }
    // The source's path is cleared so that its destructor does not delete the folder the new
    // object now owns.
    MergeFolder(MergeFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    MergeFolder(const MergeFolder&) = delete;
    MergeFolder& operator=(const MergeFolder&) = delete;
    MergeFolder& operator=(MergeFolder&&) = delete;
    ~MergeFolder() {
        std::error_code ignored;
        // The error_code form does not throw for file system errors, which a destructor must not
        // let out.
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    explicit MergeFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

Result<std::string> merge_stages(const std::string& ours, const std::string& base,
                                 const std::string& theirs) {
    MergeFolder folder = TRY(MergeFolder::make());
    const std::pair<const char*, const std::string*> sides[] = {
        {"ours", &ours}, {"base", &base}, {"theirs", &theirs}};
    // Fixed names are used, so the repository's file name plays no part here; git also uses them
    // as marker labels.
    for (const auto& [name, bytes] : sides)
        TRY_VOID(write_file_plain(folder.path() / name, *bytes));
    GitOutput merged = TRY(git_output(folder.path().string(), {"merge-file", "-p", "--zdiff3",
                                                               "--marker-size=" + std::to_string(marker_size),
                                                               "ours", "base", "theirs"}));
    // merge-file exits with the number of conflicts, capped at 127, so 3 means three conflicts and
    // not a failure. An error shows up as a code above that.
    if (merged.signal != 0 || merged.code < 0 || merged.code > 127)
        return fail(merged.stderr.empty() ? std::string("git merge-file failed") : merged.stderr);
    std::string text = utf8_lossy(merged.stdout);
    // Drops the CR of CRLF files, so lines come out bare and the separator matches exactly;
    // resolved_content puts the line ending back.
    std::erase(text, '\r');
    return text;
}

bool is_binary_side(const std::string& bytes) { return bytes.find('\0') != std::string::npos; }

// The file inside the repository the page named: never out of it through "..", a leading "/" or "."
// or a linked parent folder.
Result<fs::path> conflict_target(const std::string& repo, const std::string& file) {
    fs::path relative(file);
    // The empty check must come first, since an empty path has no first part to look at. A first
    // part of "." covers both "." and "./a".
    if (file.empty() || relative.is_absolute() || *relative.begin() == ".")
        return fail(outside);
    // Compares whole parts: "a/../b" is refused, while a name such as "a..b" passes.
    for (const fs::path& part : relative)
        if (part == "..")
            return fail(outside);
    std::error_code error;
    fs::path root = fs::canonical(repo, error);
    if (error)
        return fail("the folder is gone");
    fs::path target = root / relative;
    // Resolves the parent alone, because the file itself may be a link that must be replaced and
    // not followed. The weak form accepts parent folders that no longer exist, which
    // conflict_resolve creates again.
    fs::path parent = fs::weakly_canonical(target.parent_path(), error);
    if (error || !path_is_inside(parent.string(), root.string()))
        return fail(outside);
    return target;
}

// Whether git still holds our or their side of `file` (a stale page may name a settled file).
bool in_conflict(const std::string& repo, const std::string& file) {
    auto listed = git_read(repo, {"--literal-pathspecs", "ls-files", "-u", "-z", "--", file});
    if (!listed)
        return false;
    for (std::string_view entry : split_nul(listed->output.stdout)) {
        size_t tab = entry.find('\t');
        // An entry is "<mode> <hash> <stage>", a tab and the path. If the name is now a folder,
        // git lists the files below it, so the path is compared whole.
        if (tab == std::string_view::npos || entry.substr(tab + 1) != file)
            continue;
        auto words = split_at_most(entry.substr(0, tab), ' ', 3);
        // A lone stage 1 means both sides deleted the file, leaving no side to choose.
        if (words.size() == 3 && (words[2] == "2" || words[2] == "3"))
            return true;
    }
    return false;
}

Result<fs::path> conflicted_target(const std::string& repo, const std::string& file) {
    fs::path target = TRY(conflict_target(repo, file));
    if (!in_conflict(repo, file))
        return fail(not_in_conflict);
    return target;
}

// Replaces the file itself: a link in its place is removed, never written through.
Result<void> write_replacing(const fs::path& path, std::string_view contents) {
    // O_NOFOLLOW makes the open fail with ELOOP on a link, which is then unlinked and the open
    // tried once more. O_NONBLOCK keeps a named pipe in the file's place from hanging the call.
    auto open_new = [&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    };
    UniqueFd fd(open_new());
    if (!fd && errno == ELOOP && ::unlink(path.c_str()) == 0)
        fd.reset(open_new());
    if (!fd)
        return fail(os_error(errno));
    // write may take fewer bytes than offered, so the loop goes on with the rest, and a call
    // interrupted by a signal is repeated.
    while (!contents.empty()) {
        ssize_t put = ::write(fd.get(), contents.data(), contents.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            int saved = errno;
            return fail(os_error(saved));
        }
        contents.remove_prefix(static_cast<size_t>(put));
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (fd.close() != 0)
        return fail(os_error(errno));
    return {};
}

// Joins the lines with CRLF if the working file or our side has one, else with LF. The last line
// gets an ending unless our side has content without a final line break. For lines "a" and "b",
// ours "x\r\n" gives "a\r\nb\r\n", while ours "x" with an LF working file gives "a\nb". No lines
// give an empty file.
std::string resolved_content(const std::vector<std::string>& lines, const std::string& working,
                             const std::string& ours) {
    bool crlf = working.find("\r\n") != std::string::npos || ours.find("\r\n") != std::string::npos;
    std::string ending = crlf ? "\r\n" : "\n";
    std::string content;
    for (size_t i = 0; i < lines.size(); ++i)
        content += (i ? ending : "") + lines[i];
    if (!lines.empty() && (ours.empty() || ours.ends_with('\n')))
        content += ending;
    return content;
}

} // namespace

// Uses git's ":2:path" form for a stage. An empty string is a stage that holds an empty file, so
// callers must tell it from nullopt, which stands for a deleted side.
std::optional<std::string> conflict_stage_blob(const std::string& repo, const std::string& file, int stage) {
    auto shown = git_read(repo, {"--literal-pathspecs", "show", ":" + std::to_string(stage) + ":" + file});
    if (!shown)
        return std::nullopt;
    return std::move(shown->output.stdout);
}

// Walks the lines as a state machine: `pending` gathers plain text and `open` the conflict being
// read. Text "a", a conflict with "b", "c" and "d" as its three parts, then "e" gives three
// blocks: text, conflict, text. Marker lines are not kept, and a marker counts only in the state
// that expects it, so a separator line in plain text stays text.
std::vector<ConflictBlock> merge_output_parse(std::string_view text) {
    enum class State { Text, Ours, Base, Theirs } state = State::Text;
    std::vector<ConflictBlock> blocks;
    ConflictBlock pending;
    ConflictBlock open{true, {}, {}, {}, {}};
    for (std::string_view line : diff_split_lines(text)) {
        std::string copy(line);
        switch (state) {
        case State::Text:
            if (is_marker(line, opening)) {
                // Two conflicts in a row, or one at the top of the file, get no empty text block
                // before them.
                if (!pending.lines.empty())
                    blocks.push_back(std::move(pending));
                pending = {};
                state = State::Ours;
            } else {
                pending.lines.push_back(std::move(copy));
            }
            break;
        case State::Ours:
            if (is_marker(line, base_marker))
                state = State::Base;
            else if (line == separator)
                state = State::Theirs;
            else
                open.ours.push_back(std::move(copy));
            break;
        case State::Base:
            if (line == separator)
                state = State::Theirs;
            else
                open.base.push_back(std::move(copy));
            break;
        case State::Theirs:
            if (is_marker(line, closing)) {
                blocks.push_back(std::move(open));
                // `open` was moved from, so it is rebuilt with its conflict flag set for the next
                // conflict.
                open = {true, {}, {}, {}, {}};
                state = State::Text;
            } else {
                open.theirs.push_back(std::move(copy));
            }
            break;
        }
    }
    // Text after the last conflict has no marker to flush it.
    if (!pending.lines.empty())
        blocks.push_back(std::move(pending));
    return blocks;
}

Result<ConflictView> conflict_read(const std::string& repo, const std::string& file) {
    std::string raw = raw_name_bytes(file);
    std::optional<std::string> base = conflict_stage_blob(repo, raw, 1);
    std::optional<std::string> ours = conflict_stage_blob(repo, raw, 2);
    std::optional<std::string> theirs = conflict_stage_blob(repo, raw, 3);
    if (!ours && !theirs)
        return fail(not_in_conflict);
    ConflictView view{file, "text", {}, 0};
    // With one side missing there is nothing to merge; the choice is to keep the file or delete
    // it, and `kind` says who deleted it.
    if (!ours || !theirs) {
        view.kind = ours ? "deleted-by-them" : "deleted-by-us";
        return view;
    }
    // When both sides added the file there is no stage 1, and an empty base stands in.
    std::string base_bytes = base.value_or("");
    if (is_binary_side(*ours) || is_binary_side(*theirs) || is_binary_side(base_bytes) ||
        ours->size() > side_limit || theirs->size() > side_limit) {
        view.kind = "binary";
        return view;
    }
    view.blocks = merge_output_parse(TRY(merge_stages(*ours, base_bytes, *theirs)));
    for (const ConflictBlock& block : view.blocks)
        view.conflicts += block.conflict ? 1 : 0;
    return view;
}

Result<void> conflict_resolve(const std::string& repo, const std::string& file,
                              const std::vector<std::string>& lines) {
    std::string raw = raw_name_bytes(file);
    // Must come before the reads and the write below, so that a stale request changes nothing on
    // disk.
    fs::path target = TRY(conflicted_target(repo, raw));
    // Read only for its line ends: its start tells them.
    std::string working_bytes = read_file_prefix(target, side_limit).value_or(std::string());
    std::string ours = conflict_stage_blob(repo, raw, 2).value_or("");
    std::error_code ignored;
    // An error is ignored here because the open in write_replacing then fails and reports it.
    fs::create_directories(target.parent_path(), ignored);
    auto written = write_replacing(target, resolved_content(lines, working_bytes, ours));
    if (!written)
        return fail("write " + file + ": " + written.error());
    // Adding the file replaces its conflict stages with one plain entry; done after the write, it
    // stages the chosen lines.
    TRY(git_write(repo, {"--literal-pathspecs", "add", "--", raw}));
    git_log_info("conflict resolved in " + repo);
    return {};
}

Result<void> conflict_take(const std::string& repo, const std::string& file, const std::string& side) {
    // Checked first because `side` becomes part of a git option below.
    if (side != "ours" && side != "theirs")
        return fail("unknown side " + side);
    std::string raw = raw_name_bytes(file);
    fs::path target = TRY(conflicted_target(repo, raw));
    int stage = side == "ours" ? 2 : 3;
    // The side has the file: checkout writes that version to disk but leaves the conflict stages,
    // so the add must follow.
    if (conflict_stage_blob(repo, raw, stage)) {
        TRY(git_write(repo, {"--literal-pathspecs", "checkout", "--" + side, "--", raw}));
        TRY(git_write(repo, {"--literal-pathspecs", "add", "--", raw}));
    } else {
        std::error_code ignored;
        // The side deleted the file. rm --cached touches the index alone, so the working file is
        // removed here first.
        fs::remove(target, ignored);
        TRY(git_write(repo, {"--literal-pathspecs", "rm", "-q", "--cached", "--ignore-unmatch", "--", raw}));
    }
    git_log_info("conflict settled (" + side + ") in " + repo);
    return {};
}

Json conflict_view_to_value(const ConflictView& view) {
    Json blocks = Json::array();
    for (const ConflictBlock& block : view.blocks) {
        Json value = Json::object();
        // A block carries just the fields of its type, so a reader has to look at "type" first.
        if (block.conflict) {
            value["type"] = "conflict";
            value["ours"] = block.ours;
            value["base"] = block.base;
            value["theirs"] = block.theirs;
        } else {
            value["type"] = "text";
            value["lines"] = block.lines;
        }
        blocks.push_back(std::move(value));
    }
    Json value = Json::object();
    value["path"] = view.path;
    value["kind"] = view.kind;
    value["blocks"] = std::move(blocks);
    value["conflicts"] = view.conflicts;
    return value;
}
