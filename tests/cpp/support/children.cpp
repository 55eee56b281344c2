/*
 * Walks /proc once and compares the parent and name in each process's stat line, so the result is
 * a snapshot that can be outdated on return.
 */
#include "support/children.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

std::vector<pid_t> child_processes(pid_t parent, std::string_view name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string line;
        if (!std::getline(std::ifstream(entry.path() / "stat"), line))
            continue;
        // "PID (COMM) STATE PPID …", where COMM may hold blanks and parentheses.
        size_t open = line.find('(');
        size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size())
            continue;
        // For "12 (a b) S 7" this leaves "S 7", the state and the parent.
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        pid_t pid = 0;
        std::from_chars(line.data(), line.data() + open, pid);
        // The kernel cuts this name to 15 characters, so a longer `name` finds nothing.
        if (ppid == parent && std::string_view(line).substr(open + 1, close - open - 1) == name)
            found.push_back(pid);
    }
    return found;
}
