/*
 * Builds the settings JSON for consoles and turns file paths into permission-rule text.
 * write_session_hooks registers one command hook per event in HOOK_EVENTS, can add an HTTP hook
 * and an allow rule, and writes the result in one atomic step. The rule arrives as finished text,
 * which photo_read_rule can supply by way of claude_rule_path.
 */
#include "sessions/session_hooks.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "sessions/claude_settings.hpp"

namespace fs = std::filesystem;

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Json asks_hook(const std::string& url) {
    Json hook = Json::object();
    hook["type"] = "http";
    hook["url"] = url;
    hook["timeout"] = 600;
    // The header holds the variable's name, not its value: Claude Code fills it in when it sends
    // the request, and only for names in `allowedEnvVars`, so the two lines must change together.
    hook["headers"] = Json::object({{"X-Tallowbrook-Tab", "$TALLOWBROOK_TAB"}});
    hook["allowedEnvVars"] = Json::array({"TALLOWBROOK_TAB"});
    return hook;
}

} // namespace

std::optional<std::string> claude_rule_path(const fs::path& path) {
    std::string text = replace_all(path.string(), "\\", "/");
    // `\\?\C:\x` is `//?/C:/x` by now. The prefix has to go before the glob test, whose set
    // includes `?`.
    if (starts_with(text, "//?/"))
        text.erase(0, 4);
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    if (text.find_first_of("()*?[]{}") != std::string::npos)
        return std::nullopt;
    // "C:/Users/x" gives "/c/Users/x": only the drive letter is lower-cased.
    if (text.size() > 2 && text[1] == ':' && is_ascii_letter(text[0]))
        return "/" + to_lower_ascii(text.substr(0, 1)) + text.substr(2);
    if (starts_with(text, "/") && !starts_with(text, "//"))
        return text;
    return std::nullopt;
}

std::optional<std::string> photo_read_rule(const fs::path& data_dir) {
    auto rule_path = claude_rule_path(data_dir / "phone-photos");
    if (!rule_path)
        return std::nullopt;
    return "Read(/" + *rule_path + "/**)";
}

Result<fs::path> write_session_hooks(const fs::path& data_dir, const fs::path& exe,
                                     const std::optional<std::string>& asks_url,
                                     const std::optional<std::string>& read_rule) {
    TRY_VOID(make_dirs(data_dir, true));
    fs::path file = data_dir / "session-hooks.json";
    std::string command = hook_command_line(exe);

    Json hooks = Json::object();
    for (const HookEvent& event : HOOK_EVENTS)
        hooks[std::string(event.name)] = Json::array({make_hook_entry(command, event.takes_matcher)});
    // Runs after the loop, which assigns whole entries, and appends to the first entry's list so
    // that a command hook already there stays.
    if (asks_url)
        hooks["PermissionRequest"][0]["hooks"].push_back(asks_hook(*asks_url));

    Json root = Json::object();
    root["hooks"] = std::move(hooks);
    if (read_rule)
        root["permissions"] = Json::object({{"allow", Json::array({*read_rule})}});
    if (auto written = write_file_atomic(file, json_pretty(root)); !written)
        return fail("write " + file.string() + ": " + written.error());
    return file;
}
