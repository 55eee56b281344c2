/*
 * Describes the installation in two forms drawn from the same InfoFacts: a JSON object for the
 * page and a plain-text report. Most facts are handed in; the home folder, the key's place and the
 * log are looked up here. The report takes its log lines as an argument, and last_log_lines is
 * what gathers and limits them.
 */
#include "app/info.hpp"

#include "config/version.hpp"
#include "core/applog.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"

#include <cstdlib>

namespace {

// The report's heading spells this number out as text, so the two must change together.
constexpr size_t report_log_lines = 200;

std::string phone_line(const InfoFacts& facts) {
    if (!facts.phone_port)
        return "phone access: off";
    return "phone access: on (127.0.0.1:" + std::to_string(*facts.phone_port) + "), " +
           std::to_string(facts.paired_phones) + " paired, " + std::to_string(facts.connected_phones) +
           " connected";
}

std::string console_list(const std::vector<std::string>& ids) {
    std::vector<std::string> quoted;
    for (const auto& id : ids)
        quoted.push_back("\"" + short_id(id) + "\"");
    return "[" + join(quoted, ", ") + "]";
}

} // namespace

Json app_info_json(const InfoFacts& facts) {
    Json info = Json::object();
    info["version"] = app_version;
    info["data_dir"] = facts.data_dir;
    info["exe"] = facts.exe;
    // A missing optional is written as null, so the key is present either way.
    info["claude"] = facts.claude ? Json(*facts.claude) : Json(nullptr);
    info["hook_port"] = facts.hook_port ? Json(*facts.hook_port) : Json(nullptr);
    info["global_hooks"] = facts.global_hooks;
    info["user_settings"] = facts.user_settings;
    info["startup_error"] = facts.startup_error ? Json(*facts.startup_error) : Json(nullptr);
    info["autostart_managed"] = true;
    info["log_file"] = facts.log_file;
    info["os"] = "linux";
    // The New session dialog's folder when nothing better is known.
    auto home = user_home();
    // An unknown home is an empty string here, not null.
    info["home"] = home ? home->string() : std::string();
    // For a test's window: when the page looks for an update first; none: its own delay.
    info["update_first_check_ms"] =
        facts.update_first_check_ms ? Json(*facts.update_first_check_ms) : Json(nullptr);
    return info;
}

std::string seal_key_description() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts: "/srv/conf" gives "/srv/conf/tallowbrook/seal.key".
    // Unset, empty or relative, it gives way to .config in the home folder, or to a literal "~"
    // when no home is known. The text names the place without checking that a key is there.
    std::string folder =
        config && config[0] == '/' ? std::string(config) : (user_home().value_or("~").string() + "/.config");
    return "AES-256-GCM with this user's key " + folder + "/tallowbrook/seal.key";
}

std::string diagnostics_report(const InfoFacts& facts, const std::vector<std::string>& log_lines) {
    std::vector<std::string> lines = {
        "Tallowbrook " + std::string(app_version) + " (release)",
        "exe: " + facts.exe,
        "system: linux",
        "claude: " + facts.claude.value_or("NOT FOUND"),
        "job secrets kept by: " + seal_key_description(),
        "hook endpoint: " +
            (facts.hook_port ? "127.0.0.1:" + std::to_string(*facts.hook_port) : "NOT RUNNING"),
        "session hooks file: " + facts.session_hooks_file.value_or("MISSING"),
        std::string("global hooks installed: ") + (facts.global_hooks ? "true" : "false"),
        "startup error: " + facts.startup_error.value_or("none"),
        phone_line(facts),
        "running consoles: " + console_list(facts.running_consoles),
        "",
        "---- last 200 log lines ----",
    };
    // The lines are added as given; nothing here cuts them to 200.
    lines.insert(lines.end(), log_lines.begin(), log_lines.end());
    return join(lines, "\n");
}

std::vector<std::string> last_log_lines() {
    auto path = applog_path();
    if (!path)
        return {};
    std::vector<std::string> lines = read_log_lines(*path);
    // Older lines go in front to keep the order of time. With 50 current and 500 rotated lines,
    // 550 are joined and the first 350 dropped, leaving 150 old and 50 current.
    if (lines.size() < report_log_lines) {
        std::vector<std::string> older = read_log_lines(applog_rotated_path(*path));
        older.insert(older.end(), lines.begin(), lines.end());
        lines = std::move(older);
    }
    // Without this test a shorter list would put the end of the erased range before its beginning.
    if (lines.size() > report_log_lines)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(report_log_lines));
    return lines;
}
