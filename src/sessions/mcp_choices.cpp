#include "sessions/mcp_choices.hpp"

#include "git/repo_files.hpp"
#include "sessions/folder_walk.hpp"
#include "sessions/json_loose.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr const char* enabled_key = "enabledMcpjsonServers";
constexpr const char* disabled_key = "disabledMcpjsonServers";
constexpr const char* all_key = "enableAllProjectMcpServers";

struct Choices {
    std::vector<std::string> enabled;
    std::vector<std::string> disabled;
    std::optional<bool> all;
};

// A settings list: an array of texts, or one text naming one server. False for any other kind,
// which makes Claude Code drop the whole file.
bool add_names(const Json& settings, const char* key, std::vector<std::string>& names) {
    auto found = settings.find(key);
    if (found == settings.end())
        return true;
    if (found->is_string()) {
        names.push_back(found->get<std::string>());
        return true;
    }
    if (!found->is_array())
        return false;
    for (const Json& item : *found) {
        if (!item.is_string())
            return false;
        names.push_back(item.get<std::string>());
    }
    return true;
}

std::optional<Choices> settings_choices(const fs::path& file) {
    auto settings = read_json_loose(file);
    if (!settings || !settings->is_object())
        return std::nullopt;
    Choices choices;
    if (!add_names(*settings, enabled_key, choices.enabled) ||
        !add_names(*settings, disabled_key, choices.disabled))
        return std::nullopt;
    if (auto all = settings->find(all_key); all != settings->end()) {
        if (!all->is_boolean())
            return std::nullopt;
        choices.all = all->get<bool>();
    }
    return choices;
}

// The texts of the entry's arrays, other elements ignored. Claude Code moves the switch for all out
// of the entry only when it is on; one that is off is dropped.
Choices entry_choices(const Json* entry) {
    Choices choices;
    if (!entry || !entry->is_object())
        return choices;
    auto add_texts = [&](const char* key, std::vector<std::string>& names) {
        auto found = entry->find(key);
        if (found == entry->end() || !found->is_array())
            return;
        for (const Json& item : *found)
            if (item.is_string())
                names.push_back(item.get<std::string>());
    };
    add_texts(enabled_key, choices.enabled);
    add_texts(disabled_key, choices.disabled);
    if (auto all = entry->find(all_key); all != entry->end() && all->is_boolean() && all->get<bool>())
        choices.all = true;
    return choices;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    fs::path absolute = fs::absolute(b, error);
    return !error && same_components(a, absolute.lexically_normal());
}

bool names(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

McpjsonChoices McpjsonChoices::read(const fs::path& cwd, const fs::path& profile, const Json* entry) {
    // Claude Code writes its choices into the local settings of the repository's main folder (and
    // there moves the entry's), and reads the shared settings of the folder it runs in only.
    std::optional<fs::path> main_folder = main_work_tree_top(cwd.string());
    std::vector<std::optional<Choices>> by_precedence;
    by_precedence.push_back(settings_choices(main_folder.value_or(cwd) / ".claude" / "settings.local.json"));
    by_precedence.push_back(entry_choices(entry));
    if (main_folder && !same_folder(*main_folder, cwd))
        by_precedence.push_back(settings_choices(cwd / ".claude" / "settings.local.json"));
    by_precedence.push_back(settings_choices(cwd / ".claude" / "settings.json"));
    by_precedence.push_back(settings_choices(profile / ".claude" / "settings.json"));

    McpjsonChoices choices;
    std::optional<bool> all;
    for (auto& source : by_precedence) {
        if (!source)
            continue;
        // A name switched off anywhere stays off; the switch for all is the first one set.
        std::move(source->enabled.begin(), source->enabled.end(), std::back_inserter(choices.enabled_));
        std::move(source->disabled.begin(), source->disabled.end(), std::back_inserter(choices.disabled_));
        if (!all)
            all = source->all;
    }
    choices.all_enabled_ = all.value_or(false);
    return choices;
}

std::string McpjsonChoices::state_of(const std::string& name) const {
    if (names(disabled_, name))
        return "off";
    if (names(enabled_, name) || all_enabled_)
        return "on";
    return "asks on first use";
}
