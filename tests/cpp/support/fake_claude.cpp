/*
 * Picks events out of a JSON-lines record and judges from /proc whether a process has ended.
 */
#include "support/fake_claude.hpp"

#include <fstream>

std::vector<Json> fake_claude_records(const std::filesystem::path& file, const std::string& kind) {
    std::vector<Json> found;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (auto parsed = json_parse(line); parsed && parsed->value("event", "") == kind)
            found.push_back(*parsed);
    return found;
}

bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The command name stands in parentheses and may hold blanks or ')' itself, so the state
    // letter is found from the last ')': "7 (a) b) Z 1" gives 'Z'.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}
