#include "turns/edits.hpp"

#include "core/files.hpp"
#include "core/json.hpp"

std::map<std::string, Edit> edits_read(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text)
        return {};
    auto parsed = json_parse(*text);
    if (!parsed || !parsed->is_object())
        return {};
    std::map<std::string, Edit> edits;
    for (const auto& [file, entry] : parsed->items()) {
        auto session = entry.find("session");
        auto ms = entry.find("ms");
        if (!entry.is_object() || session == entry.end() || !session->is_string() || ms == entry.end() ||
            !ms->is_number_integer())
            return {};
        edits[file] = {session->get<std::string>(), ms->get<int64_t>()};
    }
    return edits;
}

std::map<std::string, Edit> EditsState::snapshot() const {
    std::lock_guard guard(lock_);
    return edits_;
}
