/*
 * Reduces NUL-separated `git status` records to one letter per path. The output is first cut into
 * records, which are then read in order because a rename or copy takes up two of them. A last pass
 * keeps the paths below the prefix and makes them relative to it.
 */
#include "browser/code_status.hpp"

#include "core/utf8.hpp"

// The order of the tests decides. Conflicts come first, or "AA" and "DD" would pass as "A" and
// "D". After that "RD" gives "R", "MD" gives "D", and what no test catches, such as " M", gives
// "M".
char status_state_letter(char x, char y) {
    if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D'))
        return 'C';
    if (x == '?' && y == '?')
        return 'A';
    if (x == 'A')
        return 'A';
    if (x == 'R')
        return 'R';
    if (y == 'D')
        return 'D';
    if (y == 'R')
        return 'R';
    if (x == 'D')
        return 'D';
    return 'M';
}

std::unordered_map<std::string, char> code_status_states(std::string_view output, std::string_view prefix) {
    std::string text = utf8_lossy(output);
    // The records are views into `text`, which must stay unchanged while they are in use.
    std::vector<std::string_view> records;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            records.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    std::unordered_map<std::string, char> working;
    for (size_t i = 0; i < records.size(); ++i) {
        std::string_view record = records[i];
        // Two status letters, a space and at least one byte of path make four.
        if (record.size() < 4)
            continue;
        char x = record[0], y = record[1];
        std::string_view path = record.substr(3);
        // git writes an untracked folder with a trailing "/", which is cut so that the key is a
        // plain path.
        while (path.ends_with('/'))
            path.remove_suffix(1);
        working[std::string(path)] = status_state_letter(x, y);
        // A rename or copy is followed by its source path, in either column: after `git add -N`
        // and a rename, git writes " R" and the source record all the same.
        if (x == 'R' || x == 'C' || y == 'R' || y == 'C')
            ++i;
    }
    std::unordered_map<std::string, char> states;
    states.reserve(working.size());
    // With the prefix "src/", "src/a.c" becomes "a.c" and "doc/b" is dropped; an empty prefix
    // keeps all.
    for (auto& [path, letter] : working)
        if (path.starts_with(prefix))
            states.emplace(path.substr(prefix.size()), letter);
    return states;
}
