/*
 * Sends a signal only after finding an exact entry in the environment that /proc shows for the pid
 * at that moment.
 */
#include "support/leftovers.hpp"

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool environment_holds(pid_t pid, std::string_view entry) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string environ((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string_view rest = environ;
    // Entries end in a NUL and are compared whole, so "HOME=/tmp/a" does not match "HOME=/tmp/ab".
    // An unreadable file gives an empty text and no match.
    while (!rest.empty()) {
        size_t end = rest.find('\0');
        if (rest.substr(0, end) == entry)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

} // namespace

void signal_if_ours(pid_t pid, std::string_view entry, int signal) {
    // Zero or a negative pid would make kill address whole process groups.
    if (pid > 0 && environment_holds(pid, entry))
        ::kill(pid, signal);
}
