#include "platform/folders.hpp"

#include "core/text.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::optional<fs::path> user_home() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home);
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

fs::path data_dir() {
    if (const char* chosen = std::getenv("TALLOWBROOK_DATA_DIR"); chosen && is_valid_utf8(chosen))
        return fs::path(chosen);
    if (auto base = user_data_home())
        return *base / "Tallowbrook";
    return fs::temp_directory_path() / "Tallowbrook";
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
