/*
 * Turns starting at log-on on or off by writing or deleting one desktop entry in the user's
 * autostart folder. The file is the only state: nothing is cached, so the query sees changes made
 * by other programs too. Writing, deleting and asking all take the path from the same function and
 * so agree for the same identifier.
 */
#include "platform/autostart.hpp"

#include "core/files.hpp"
#include "platform/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A relative XDG_CONFIG_HOME is ignored. Without a known home the entry goes under the temporary
// folder.
fs::path config_home() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    return user_home().value_or(fs::temp_directory_path()) / ".config";
}

// One Exec argument: quoted, with the characters the desktop-entry rules reserve escaped inside the
// quotes, then backslashes doubled once more for the string value itself; "%" is a field code.
std::string exec_argument(const std::string& argument) {
    // Two passes, because the entry's reader undoes the string escapes first and the quoting
    // second. For /opt/a$b the first gives "/opt/a\$b" and the second "/opt/a\\$b"; a single
    // backslash in a path ends up as four.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else if (c == '\n')
            value += "\\n";
        else
            value += c;
    }
    return value;
}

} // namespace

fs::path autostart_file(const std::string& identifier) {
    return config_home() / "autostart" / (identifier + ".desktop");
}

std::string autostart_desktop_text(const AutostartEntry& entry) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           entry.name +
           "\n"
           "Exec=" +
           exec_argument(entry.program.string()) +
           " --minimized\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<void> autostart_enable(const AutostartEntry& entry) {
    fs::path file = autostart_file(entry.identifier);
    TRY_VOID(make_dirs(file.parent_path()));
    return write_file_atomic(file, autostart_desktop_text(entry));
}

Result<void> autostart_disable(const std::string& identifier) {
    fs::path file = autostart_file(identifier);
    // A missing entry counts as success, so disabling twice is harmless.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return fail("remove " + file.string() + ": " + os_error(errno));
    return {};
}

bool autostart_is_enabled(const std::string& identifier) {
    std::error_code ec;
    // With the error code, a folder that cannot be read gives false instead of an exception.
    return fs::is_regular_file(autostart_file(identifier), ec);
}
