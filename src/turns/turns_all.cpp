/*
 * Gathers the stored turns of all sessions by walking the folder once and passing each file with a
 * fitting name through read_file and turns_parse. A folder that cannot be opened gives an empty
 * result.
 */
#include "turns/turns_all.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// "json" after the last ".", which is not the name's first character.
bool is_turn_file_name(const std::string& name) {
    // The last dot decides: "a.json" passes, "a.json.tmp" and a bare ".json" do not.
    size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot, std::string::npos, ".json") == 0;
}

} // namespace

std::vector<std::vector<Turn>> turns_load_all(const fs::path& folder) {
    std::vector<std::vector<Turn>> all;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return all;
    for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(error)) {
        if (error)
            break;
        if (!is_turn_file_name(entry->path().filename().string()))
            continue;
        auto text = read_file(entry->path(), turn_file_limit);
        if (!text)
            continue;
        auto list = turns_parse(*text);
        if (list)
            all.push_back(std::move(*list));
    }
    return all;
}
