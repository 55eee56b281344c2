/*
 * Finds the user's folders from the environment, each with a chain of fallbacks, and settles which
 * data folder this run may use. Most answers are worked out anew on each call, so a changed
 * environment shows at once; only the executable's path is remembered. `open_data_dir` may replace
 * an environment variable that `data_dir` reads, so it belongs at the start, before other threads
 * read the environment or anyone keeps a data path.
 */
#include "platform/folders.hpp"

#include "core/files.hpp"
#include "core/text.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::optional<fs::path> user_home() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home);
    // The entry lies in storage that a later lookup may overwrite, so the path is copied out at
    // once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return fs::path(entry->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> user_data_home() {
    // Only an absolute XDG_DATA_HOME counts, as the XDG rules say.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return fs::path(xdg);
    if (auto home = user_home())
        return *home / ".local" / "share";
    return std::nullopt;
}

namespace {

// A variable set to an empty text still counts as chosen; one that is not valid UTF-8 is treated
// as unset.
bool data_dir_chosen() {
    const char* chosen = std::getenv("TALLOWBROOK_DATA_DIR");
    return chosen && is_valid_utf8(chosen);
}

fs::path temp_folder() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : folder;
}

} // namespace

fs::path data_dir() {
    if (data_dir_chosen())
        return fs::path(std::getenv("TALLOWBROOK_DATA_DIR"));
    if (auto base = user_data_home())
        return *base / "Tallowbrook";
    return temp_folder() / "Tallowbrook";
}

Result<DataFolder> open_data_dir() {
    DataFolder folder{data_dir(), std::nullopt};
    // True when `data_dir` had to fall back to the temporary folder; a replacement there is then
    // no news to report.
    bool temporary = !data_dir_chosen() && !user_data_home();
    // A folder that cannot be made at all is reported by the steps that write in it.
    if (!make_dirs(folder.path, true))
        return folder;
    // Making the folder proves nothing about one that already existed, so owner and access are
    // checked separately. A folder that passes is returned with the environment untouched, as
    // `data_dir` already names it.
    auto checked = check_private_dir(folder.path);
    if (checked)
        return folder;
    auto fresh = make_private_temp_dir(temp_folder(), "Tallowbrook");
    if (!fresh)
        return fail("data folder " + folder.path.string() + " refused: " + checked.error() +
                    "; no private folder could be made instead: " + fresh.error());
    if (!temporary)
        folder.refusal = "data folder " + folder.path.string() + " refused: " + checked.error() +
                         "; this run uses " + fresh->string();
    folder.path = *fresh;
    ::setenv("TALLOWBROOK_DATA_DIR", folder.path.c_str(), 1);
    return folder;
}

fs::path executable_path() {
    // Read once: after an update has replaced the file, /proc/self/exe names it "... (deleted)".
    static const fs::path path = [] {
        std::error_code ec;
        fs::path found = fs::read_symlink("/proc/self/exe", ec);
        return ec || found.empty() ? fs::path("tallowbrook") : found;
    }();
    return path;
}
