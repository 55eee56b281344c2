// global_hooks_set on a fake HOME through the real driver: the user's content stays, ours is replaced.
#include "core/applog.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The mask keeps the setuid, setgid and sticky bits too. A failed stat gives 0, which matches none
// of the modes expected here. Links are followed, so a link reports its target's mode.
mode_t file_mode(const fs::path& path) {
    struct stat metadata {};
    return ::stat(path.c_str(), &metadata) == 0 ? metadata.st_mode & 07777 : 0;
}

// back() on an empty vector is undefined, so a log without lines gives an empty string.
std::string last_log_line(const fs::path& data) {
    auto lines = read_log_lines(data / "logs" / "tallowbrook.log");
    return lines.empty() ? "" : lines.back();
}

// The second PreToolUse group mixes one of our commands, with another path and in other letter
// case, with a command of the user's. CustomEvent is an empty list and Other is no list at all;
// each takes a different path through install and remove.
const char* user_settings = R"({
  "model": "opus",
  "hooks": {
    "PreToolUse": [
      {"matcher": "Bash", "hooks": [{"type": "command", "command": "my-guard.sh"}]},
      {"hooks": [{"type": "command", "command": "\"/opt/TallowBrook/TALLOWBROOK\" --HOOK", "timeout": 5},
                 {"type": "command", "command": "user-logger.sh"}], "matcher": "*"}
    ],
    "Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}],
    "CustomEvent": [],
    "Other": {"keep": true}
  },
  "env": {"ANTHROPIC_API_KEY": "sk-test"}
})";

class GlobalHooks : public ::testing::Test {
protected:
    TempDir home;
    fs::path data = home / "data";
    fs::path settings = home / ".claude" / "settings.json";
    fs::path backup = home / ".claude" / "settings.json.tallowbrook-backup";
    // Comes after home and data, which its environment is built from. Members are destroyed in
    // reverse order, so the driver is gone before the temporary folder is.
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()}};
    std::string command = "'" + (build_dir() / "tallowbrook").string() + "' --hook";

    // The group expected for one event. Without a matcher the key is absent, not null, because the
    // results are compared as text, where key order counts as well.
    Json ours(bool matcher) const {
        Json group = {{"hooks", Json::array({{{"type", "command"}, {"command", command}, {"timeout", 5}}})}};
        if (matcher)
            group["matcher"] = "*";
        return group;
    }
    // The answer tells whether all the hooks are present afterwards, not whether the call
    // succeeded; ok covers the latter.
    Json set(bool enable) { return driver.ok("global_hooks_set", {{"enable", enable}}); }
};

TEST_F(GlobalHooks, InstallKeepsTheUsersHooksAndOrderAndRemoveTakesOnlyOurs) {
    write_text(settings, user_settings);
    ::chmod(settings.c_str(), 0600);

    EXPECT_EQ(set(true), Json(true));
    // The backup holds the user's text byte for byte, not a reformatted copy, and it takes over
    // the mode 0600 set above.
    EXPECT_EQ(read_text(backup), user_settings);
    EXPECT_EQ(file_mode(backup), 0600u);
    EXPECT_EQ(file_mode(settings), 0600u);
    EXPECT_FALSE(fs::exists(home / ".claude" / "settings.json.tallowbrook-tmp"));
    EXPECT_TRUE(last_log_line(data).ends_with(" INFO  global hooks install -> Ok(())"));

    Json user = json_parse(user_settings).value();
    Json guard = user["hooks"]["PreToolUse"][0];
    // Only our old entry is taken out of the mixed group. The group itself and its matcher stay,
    // since a hook of the user's remains in it.
    Json logger_group = {{"hooks", Json::array({{{"type", "command"}, {"command", "user-logger.sh"}}})},
                         {"matcher", "*"}};
    Json notify = user["hooks"]["Stop"][0];
    Json installed = Json::object();
    installed["model"] = "opus";
    installed["hooks"] = Json::object();
    // Our group goes behind the user's own, so their order does not change.
    installed["hooks"]["PreToolUse"] = Json::array({guard, logger_group, ours(true)});
    installed["hooks"]["Stop"] = Json::array({notify, ours(false)});
    // CustomEvent is missing from the expected text because its list is empty, while Other stays
    // because it is not a list.
    installed["hooks"]["Other"] = {{"keep", true}};
    // The eight events the user's file lacks are appended after the existing ones. The order of
    // this list matters, as the file is compared as text.
    for (auto [name, matcher] :
         std::initializer_list<std::pair<const char*, bool>>{{"SessionStart", false},
                                                             {"UserPromptSubmit", false},
                                                             {"PostToolUse", true},
                                                             {"Notification", false},
                                                             {"SubagentStart", true},
                                                             {"SubagentStop", true},
                                                             {"SessionEnd", false},
                                                             {"PermissionRequest", true}})
        installed["hooks"][name] = Json::array({ours(matcher)});
    installed["env"] = user["env"];
    EXPECT_EQ(read_text(settings), json_pretty(installed) + "\n");

    EXPECT_EQ(set(true), Json(true)); // a second install replaces ours, adds nothing
    EXPECT_EQ(read_text(settings), json_pretty(installed) + "\n");
    // The second install must not replace the backup, or the user's original text would be lost
    // under a file that already has our hooks.
    EXPECT_EQ(read_text(backup), user_settings);

    // False is the state after removal: our hooks are no longer there.
    EXPECT_EQ(set(false), Json(false));
    Json removed = Json::object();
    removed["model"] = "opus";
    // Events that held only our group disappear entirely. The old entry from the user's file does
    // not come back, since install had already replaced it.
    removed["hooks"] = Json::object();
    removed["hooks"]["PreToolUse"] = Json::array({guard, logger_group});
    removed["hooks"]["Stop"] = Json::array({notify});
    removed["hooks"]["Other"] = {{"keep", true}};
    removed["env"] = user["env"];
    EXPECT_EQ(read_text(settings), json_pretty(removed) + "\n");
    EXPECT_EQ(file_mode(settings), 0600u);
    EXPECT_TRUE(last_log_line(data).ends_with(" INFO  global hooks remove -> Ok(())"));
    EXPECT_EQ(read_text(backup), user_settings);
}

TEST_F(GlobalHooks, FilesItDoesNotUnderstandAreLeftByteForByte) {
    std::string path = settings.string();
    // The parser's own message stands between the start and the end, so only those two are fixed.
    // The rows are cut-off JSON, a repeated key, an array at the top, hooks as a list, and a byte
    // that is not valid UTF-8.
    struct Case {
        std::string content;
        std::string error_start;
        std::string error_end;
    } cases[] = {
        {"{ \"model\": ", path + " is not valid JSON (", "); not touching it"},
        {R"({"a": 1, "a": 2})", path + " is not valid JSON (", "); not touching it"},
        {"[1, 2]", path + " is not a JSON object; not touching it", ""},
        {R"({"hooks": []})", "\"hooks\" in settings.json is not an object; not touching it", ""},
        {"{\"model\": \"\xff\"}", "read " + path + ": stream did not contain valid UTF-8", ""},
    };
    for (const auto& c : cases) {
        write_text(settings, c.content);
        // Removing rewrites the file just as installing does, so both have to refuse.
        for (bool enable : {true, false}) {
            std::string error = driver.error("global_hooks_set", {{"enable", enable}});
            EXPECT_TRUE(error.starts_with(c.error_start) && error.ends_with(c.error_end)) << error;
            // The comparison begins after the log level. The error appears in its quoted form
            // inside Err(...).
            EXPECT_TRUE(last_log_line(data).ends_with(std::string(" global hooks ") +
                                                      (enable ? "install" : "remove") + " -> Err(" +
                                                      debug_quoted(error) + ")"))
                << last_log_line(data);
            EXPECT_EQ(read_text(settings), c.content);
            // The refusal comes before any backup is made, so a rejected file leaves nothing
            // behind.
            EXPECT_FALSE(fs::exists(backup));
        }
    }
    // A string is not accepted for the boolean; the error names both the argument and the command.
    EXPECT_TRUE(driver.error("global_hooks_set", {{"enable", "yes"}})
                    .starts_with("invalid args `enable` for command `global_hooks_set`: "));
}

TEST_F(GlobalHooks, MissingBlankAndOddFiles) {
    EXPECT_EQ(set(false), Json(false)); // no file: one holding an empty object, no backup
    EXPECT_EQ(read_text(settings), "{}\n");
    EXPECT_FALSE(fs::exists(backup));

    // Takes the folder away as well, so the install has to create it again.
    fs::remove_all(home / ".claude");
    EXPECT_EQ(set(true), Json(true));
    Json hooks = json_parse(read_text(settings)).value()["hooks"];
    std::vector<std::string> names;
    // Starting from nothing, each event gets exactly one group, and the names come back in the
    // order they stand in the file.
    for (auto& [name, groups] : hooks.items()) {
        names.push_back(name);
        EXPECT_EQ(groups.size(), 1u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse",
                                               "PostToolUse", "Notification", "Stop", "SubagentStart",
                                               "SubagentStop", "SessionEnd", "PermissionRequest"}));
    EXPECT_FALSE(fs::exists(backup));

    fs::remove(settings);
    write_text(settings, "  \n\t");
    // A file of blanks counts as empty settings rather than broken JSON, but it did exist, so
    // unlike a missing file it is backed up.
    EXPECT_EQ(set(true), Json(true));
    EXPECT_EQ(read_text(backup), "  \n\t");

    // An event whose entry is not a list is left alone, so the hooks are not all present.
    write_text(settings, R"({"hooks": {"Stop": {"x": 1}}})");
    EXPECT_EQ(set(true), Json(false));
    EXPECT_EQ(json_dump(json_parse(read_text(settings)).value()["hooks"]["Stop"]), R"({"x":1})");
}

TEST_F(GlobalHooks, ASymbolicLinkIsKeptAndItsTargetRewritten) {
    fs::path target = home / "dotfiles" / "claude.json";
    write_text(target, R"({"model": "opus"})");
    ::chmod(target.c_str(), 0640);
    fs::create_directories(settings.parent_path());
    // A relative target is resolved from the folder of the link, so this leads from .claude to
    // dotfiles beside it.
    fs::create_symlink("../dotfiles/claude.json", settings);

    EXPECT_EQ(set(true), Json(true));
    // Renaming a new file over the settings path would replace the link with a plain file; the
    // rewrite has to happen at the target.
    EXPECT_TRUE(fs::is_symlink(settings));
    EXPECT_EQ(fs::read_symlink(settings), "../dotfiles/claude.json");
    EXPECT_EQ(json_parse(read_text(target)).value()["model"], "opus");
    // The mode 0640 belongs to the target and must survive the rewrite.
    EXPECT_EQ(file_mode(target), 0640u);
    // The backup lies beside the link in .claude, not beside the target, and holds the target's
    // earlier text.
    EXPECT_EQ(read_text(backup), R"({"model": "opus"})");
    EXPECT_FALSE(fs::exists(home / "dotfiles" / "claude.json.tallowbrook-tmp"));
}

} // namespace
