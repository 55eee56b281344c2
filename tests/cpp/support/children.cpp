#include "support/children.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

size_t running_children(pid_t parent, std::string_view name) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string line;
        if (!std::getline(std::ifstream(entry.path() / "stat"), line))
            continue;
        // "PID (COMM) STATE PPID …", where COMM may hold blanks and parentheses.
        size_t open = line.find('(');
        size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size())
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        count += ppid == parent && std::string_view(line).substr(open + 1, close - open - 1) == name;
    }
    return count;
}
