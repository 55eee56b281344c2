/*
 * Opens a file at an optional line and column in an editor, or in the default application when the
 * request allows it. open_in_editor checks the file and makes its path absolute, then open_file
 * chooses between the custom command, the known editors and the default application. A known
 * editor is looked for on PATH, then in its install places, then through desktop entries, and the
 * first hit is launched. EditorShortcuts is the state kept between calls: it remembers programs
 * found through desktop entries and guards them with its own lock.
 */
#include "sessions/editor.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "platform/folders.hpp"
#include "platform/open.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t desktop_entry_limit = 1 << 20;

// Extensions the file manager would run rather than show.
constexpr std::array<std::string_view, 51> refused_extensions = {
    "exe",  "com",     "bat",      "cmd", "msi",  "msp",         "scr",         "pif",      "cpl",
    "msc",  "lnk",     "url",      "scf", "reg",  "inf",         "chm",         "hta",      "jar",
    "js",   "jse",     "vbs",      "vbe", "wsf",  "wsh",         "ps1",         "psm1",     "py",
    "pyw",  "rb",      "pl",       "php", "sh",   "application", "appref-ms",   "gadget",   "command",
    "bash", "zsh",     "csh",      "ksh", "fish", "scpt",        "applescript", "workflow", "action",
    "pkg",  "desktop", "appimage", "run", "deb",  "rpm",
};

constexpr const char* refusal = "that file is a program or a script: opening it would run it, not show it. "
                                "Pick an editor in Settings to open it as text";

enum class Kind { VsCode, PyCharm, Idea };

struct EditorKind {
    Kind kind;
    std::string_view editor;
    std::vector<std::string> names; // on PATH, in order
    std::string_view label;
    std::string_view needle;  // desktop entries searched for JetBrains; empty: none
    std::string_view program; // the file name a desktop entry must start
};

std::string data_home_text() {
    auto home = user_data_home();
    return home ? home->string() : std::string();
}

// The install places of a kind, in order; a "*" stands for one folder name.
std::vector<std::string> install_paths(Kind kind) {
    switch (kind) {
    case Kind::VsCode:
        return {"/usr/share/code/bin/code"};
    case Kind::PyCharm:
        return {data_home_text() + "/JetBrains/Toolbox/scripts/pycharm", "/opt/pycharm*/bin/pycharm.sh"};
    case Kind::Idea:
        return {data_home_text() + "/JetBrains/Toolbox/scripts/idea", "/opt/idea*/bin/idea.sh"};
    }
    return {};
}

// The order matters: open_file takes the first three entries by index for "auto". The table is
// built once and lives until the program ends, so pointers to its entries stay valid.
const std::vector<EditorKind>& editor_kinds() {
    static const std::vector<EditorKind> kinds = {
        {Kind::VsCode, "vscode", {"code"}, "VS Code", "", ""},
        {Kind::PyCharm,
         "pycharm",
         {"pycharm64", "pycharm", "pycharm-professional", "pycharm-community", "charm", "pycharm.sh"},
         "PyCharm",
         "pycharm",
         "pycharm.sh"},
        {Kind::Idea,
         "idea",
         {"idea64", "idea", "intellij-idea-ultimate", "intellij-idea-community", "idea.sh"},
         "IntelliJ IDEA",
         "idea",
         "idea.sh"},
    };
    return kinds;
}

// Links are followed, so a link to a file counts and a dangling one does not. Anything other than
// a folder passes, not just regular files.
bool is_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The text after the name's last ".", none for ".x", "..", names without "." and other than text.
std::optional<std::string> extension_of(const std::string& file_name) {
    size_t dot = file_name.rfind('.');
    if (dot == std::string::npos || dot == 0 || file_name == ".." || !is_valid_utf8(file_name))
        return std::nullopt;
    // "a.tar.GZ" gives "GZ" with its case kept, so callers compare without regard to case. A name
    // ending in "." gives an empty extension, not none.
    return file_name.substr(dot + 1);
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

// The user's own folder comes first, and look_for_shortcut takes the first match, so a user's
// entry wins over a system one. An empty XDG_DATA_DIRS is treated like an unset one.
std::vector<fs::path> applications_folders() {
    std::vector<fs::path> folders;
    if (auto home = user_data_home())
        folders.push_back(*home / "applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (const auto& dir : split(list, ':'))
        if (!dir.empty())
            folders.push_back(fs::path(dir) / "applications");
    return folders;
}

// Adds to `list` in the order the folder is read, which is not sorted. `needle` must be lower
// case, since it is searched for in the lowered file name.
void collect_shortcuts(const fs::path& folder, std::string_view needle, int depth,
                       std::vector<fs::path>& list) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        fs::path path = folder / name;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            // The first call has depth 0, so folders up to three levels below the applications
            // folder are read. The limit also ends the descent when a link leads back to a parent
            // folder, because stat follows links.
            if (depth < 3)
                collect_shortcuts(path, needle, depth + 1, list);
            continue;
        }
        auto extension = extension_of(name);
        if (extension && ascii_equal_ignoring_case(*extension, "desktop") &&
            unicode_lower(name).find(needle) != std::string::npos)
            list.push_back(path);
    }
    ::closedir(listing);
}

// The program a desktop entry starts: the first word of its first "Exec=" line.
std::optional<std::string> desktop_exec_program(const fs::path& entry) {
    // A desktop entry is a few lines; a FIFO or a device in the applications folders is not one.
    auto text = read_file(entry, desktop_entry_limit);
    if (!text)
        return std::nullopt;
    for (const std::string& line : split(*text, '\n')) {
        if (!line.starts_with("Exec="))
            continue;
        // The 5 is the length of "Exec=". Quotes are handled as in a custom command: Exec="/opt/my
        // idea/bin/idea.sh" %f gives /opt/my idea/bin/idea.sh.
        auto words = split_custom_command(line.substr(5));
        // The first "Exec=" line decides alone: when it is blank, later ones are not tried.
        if (words.empty())
            return std::nullopt;
        return words[0];
    }
    return std::nullopt;
}

// The first desktop entry whose name holds `needle` and that starts a file named `program`.
std::optional<fs::path> look_for_shortcut(std::string_view needle, std::string_view program) {
    std::vector<fs::path> shortcuts;
    for (const auto& folder : applications_folders())
        collect_shortcuts(folder, needle, 0, shortcuts);
    for (const auto& shortcut : shortcuts) {
        auto target = desktop_exec_program(shortcut);
        // The name test passes over entries that merely mention the editor but start something
        // else. The target is tested as a path and not searched for on PATH, so an entry with a
        // bare command name does not match unless such a file is in the working directory.
        if (target && is_file(*target) &&
            ascii_equal_ignoring_case(fs::path(*target).filename().string(), program))
            return fs::path(*target);
    }
    return std::nullopt;
}

// The searches go from cheap to costly, and each runs only when the one before found nothing.
// Reading the desktop entries comes last because it may walk many folders.
std::optional<fs::path> find_editor(const EditorKind& kind, EditorShortcuts& shortcuts) {
    for (const auto& name : kind.names)
        if (auto found = find_executable(name))
            return fs::path(*found);
    for (const auto& path : install_paths(kind.kind)) {
        if (path.find('*') == std::string::npos) {
            if (is_file(path))
                return fs::path(path);
            continue;
        }
        auto matches = expand_wildcard_path(path);
        // Several versions can be installed side by side; the greatest path is taken, so
        // /opt/idea-2024/bin/idea.sh wins over /opt/idea-2023/bin/idea.sh.
        if (!matches.empty())
            return *std::max_element(matches.begin(), matches.end());
    }
    // An empty needle would be found in every file name, so it means that the kind has no desktop
    // search.
    if (!kind.needle.empty())
        return shortcuts.find(kind.needle, kind.program);
    return std::nullopt;
}

std::vector<std::string> editor_arguments(Kind kind, const std::string& file, std::optional<uint32_t> line,
                                          std::optional<uint32_t> col) {
    if (kind == Kind::VsCode) {
        std::string target = file;
        if (line) {
            target += ":" + std::to_string(*line);
            if (col)
                target += ":" + std::to_string(*col);
        }
        return {"-g", target};
    }
    std::vector<std::string> args;
    if (line) {
        args = {"--line", std::to_string(*line)};
        if (col) {
            args.push_back("--column");
            args.push_back(std::to_string(*col));
        }
    }
    args.push_back(file);
    return args;
}

// A missing line or column is filled in as 1, so "{file}:{line}" for /a/b.c without a line gives
// "/a/b.c:1". A word without placeholders comes back as it was.
std::string expand_editor_template(const std::string& word, const std::string& file,
                                   std::optional<uint32_t> line, std::optional<uint32_t> col) {
    std::string out = replace_all(word, "{file}", file);
    out = replace_all(out, "{line}", line ? std::to_string(*line) : "1");
    return replace_all(out, "{col}", col ? std::to_string(*col) : "1");
}

Result<std::string> open_custom(const EditorRequest& request, const std::string& file) {
    auto words = split_custom_command(request.custom);
    if (words.empty())
        return fail("the custom editor command is empty");
    std::vector<std::string> argv;
    // The command is split before the placeholders are filled in, so a file path with blanks stays
    // within one argument.
    for (const auto& word : words)
        argv.push_back(expand_editor_template(word, file, request.line, request.col));
    TRY_VOID(launch_program(argv));
    return std::string("custom command");
}

// A program or script is refused: by its extension, or by its execute bit.
Result<std::string> open_with_default_app(const std::string& file) {
    auto extension = extension_of(fs::path(file).filename().string());
    // The two tests complement each other: the extension catches files that their type alone makes
    // runnable, such as "setup.EXE" without an execute bit, and the access check below catches a
    // script that has no extension.
    bool refused = extension &&
                   std::any_of(refused_extensions.begin(), refused_extensions.end(),
                               [&](std::string_view e) { return ascii_equal_ignoring_case(e, *extension); });
    if (refused || ::access(file.c_str(), X_OK) == 0)
        return fail(refusal);
    TRY_VOID(open_path(file));
    return std::string("the default app");
}

// `fall_back` separates the two callers: "auto" may end at the default application, while an
// editor the user named must be found or the call fails with a hint to pick another.
Result<std::string> open_with_kinds(const EditorRequest& request, const std::string& file,
                                    const std::vector<const EditorKind*>& kinds, bool fall_back,
                                    EditorShortcuts& shortcuts) {
    for (const EditorKind* kind : kinds) {
        auto found = find_editor(*kind, shortcuts);
        if (!found)
            continue;
        std::vector<std::string> argv{found->string()};
        for (auto& arg : editor_arguments(kind->kind, file, request.line, request.col))
            argv.push_back(std::move(arg));
        // Only a missing editor leads on to the next kind. Once one is found, a failed launch is
        // returned as the error and no other editor is tried.
        TRY_VOID(launch_program(argv));
        return std::string(kind->label);
    }
    if (!fall_back)
        return fail(request.editor + " was not found on this computer - pick another editor in Settings");
    return open_with_default_app(file);
}

Result<std::string> open_file(const EditorRequest& request, const std::string& file,
                              EditorShortcuts& shortcuts) {
    // "custom" is not in the table of kinds, so it has to be handled before the lookup by name,
    // which would send it to the default application.
    if (request.editor == "custom")
        return open_custom(request, file);
    std::vector<const EditorKind*> all;
    for (const auto& kind : editor_kinds())
        all.push_back(&kind);
    if (request.editor == "auto" || request.editor.empty()) {
        std::vector<const EditorKind*> order{all[0], all[1], all[2]}; // VS Code, PyCharm, IntelliJ IDEA
        return open_with_kinds(request, file, order, true, shortcuts);
    }
    for (const EditorKind* kind : all)
        if (kind->editor == request.editor)
            return open_with_kinds(request, file, {kind}, false, shortcuts);
    return open_with_default_app(file);
}

} // namespace

// A quote may open or close anywhere in a word and is itself dropped: "/opt/my ed"/run {file}
// gives the words /opt/my ed/run and {file}. A pair of quotes with nothing in it yields no word,
// and an unclosed quote groups all that follows.
std::vector<std::string> split_custom_command(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (size_t at = 0; at < command.size();) {
        if (command[at] == '"') {
            quoted = !quoted;
            ++at;
            continue;
        }
        // `blank` is the length in bytes of the white space at this position, 0 when there is
        // none, so a blank of several bytes is skipped whole.
        if (size_t blank = white_space_at(command, at); blank && !quoted) {
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is emptied before the next word
            // is gathered.
            word.clear();
            at += blank;
            continue;
        }
        word.push_back(command[at]);
        ++at;
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

std::vector<fs::path> expand_wildcard_path(const std::string& pattern) {
    std::vector<fs::path> results;
    size_t star = pattern.find('*');
    if (star == std::string::npos)
        return results;
    fs::path before = pattern.substr(0, star);
    std::string after = pattern.substr(star + 1);
    if (!before.has_parent_path())
        return results;
    fs::path folder = before.parent_path();
    std::string prefix = unicode_lower(before.filename().string());
    size_t slash = after.find('/');
    std::string suffix = unicode_lower(after.substr(0, slash));
    std::string rest = slash == std::string::npos ? "" : after.substr(slash);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return results;
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string lower = unicode_lower(name);
        // The length test keeps prefix and suffix from sharing characters: for "ab*ba" the name
        // "aba" starts and ends correctly but has 3 bytes where 4 are needed.
        if (lower.size() < prefix.size() + suffix.size() || !lower.starts_with(prefix) ||
            !lower.ends_with(suffix))
            continue;
        // The rest is appended as text because it starts with "/": joined with the path operator
        // it would count as absolute and replace the folder.
        fs::path candidate = (folder / name).string() + rest;
        if (is_file(candidate))
            results.push_back(candidate);
    }
    ::closedir(listing);
    return results;
}

// A remembered program is checked on disk at each call, and a new search runs when it has gone.
// The needle alone is the key, so a given needle must come with the same `program` each time.
std::optional<fs::path> EditorShortcuts::find(std::string_view needle, std::string_view program) {
    {
        std::lock_guard guard(lock_);
        auto known = found_.find(needle);
        if (known != found_.end() && is_file(known->second))
            return known->second;
    }
    // Looked for without the lock: a slow folder never holds up another open.
    auto found = look_for_shortcut(needle, program);
    std::lock_guard guard(lock_);
    // A search without a result also removes the old entry, so a program that has gone is not
    // kept. When two searches overlap, the one that finishes last decides what is remembered.
    if (found)
        found_.insert_or_assign(std::string(needle), *found);
    else
        found_.erase(std::string(needle));
    return found;
}

Result<void> open_in_editor(const EditorRequest& request, EditorShortcuts& shortcuts) {
    if (!is_file(request.file))
        return fail("no such file: " + request.file);
    // The file becomes an argument of the editor: as an absolute path it never reads as an option.
    std::error_code ec;
    std::string file = fs::absolute(request.file, ec).string();
    if (ec)
        return fail("no such file: " + request.file);
    std::string label = TRY(open_file(request, file, shortcuts));
    // The line names the editor or the kind of opening, not the file or the custom command.
    log_info("editor opened a file in " + label);
    return {};
}
