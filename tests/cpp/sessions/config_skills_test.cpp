// The skills, commands and agents Claude Code offers in a folder, named by their front matter.
#include "sessions/inventory.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// "kind group source name | description" of the items read from files inside the test's folder.
std::vector<std::string> items_inside(const std::vector<InventoryItem>& items, const fs::path& root) {
    // The prefix ends in a slash, so a sibling such as `/tmp/ab/x` does not count as inside
    // `/tmp/a`. Items found elsewhere on the machine are dropped, and the order of the rest is
    // kept, because the tests compare it.
    std::vector<std::string> texts;
    for (const auto& item : items)
        if (item.path.starts_with(root.string() + "/"))
            texts.push_back(item.kind + " " + item.group + " " + item.source + " " + item.name + " | " +
                            item.description);
    return texts;
}

} // namespace

// Each case is parsed on its own and both fields are compared. A key that is missing, or front
// matter that never closes, is expected as empty text rather than as an error.
TEST(SessionSkills, FrontMatter) {
    struct Case {
        // Printed when a check fails, to tell which row it was.
        const char* what;
        std::string text;
        std::string name;
        // Only the description is cut: in the last case 500 letters come back as 300, while a name
        // of 500 letters stays whole.
        std::string description;
    } cases[] = {
        {"quotes stripped", "---\nname: \"deploy\"\ndescription: 'it's \"fine\"'\n---\nbody", "deploy",
         "it's \"fine"},
        {"empty values", "---\nname:\ndescription: \"\"\n---\n", "", ""},
        {"a folded block", "---\ndescription: >\n  First part\n  second part\nname: x\n---\n", "x",
         "First part second part"},
        {"an empty line ends a block", "---\ndescription: |-\n  one\n\n  name: after\n---\n", "after", "one"},
        {"a marker with no block", "---\nname: >-\n---\n", "", ""},
        {"letter case counts", "---\nName: x\nDESCRIPTION: y\n---\n", "", ""},
        {"indented keys count", "---\nmetadata:\n  name: inner\n---\n", "inner", ""},
        {"an ignored block takes its lines", "---\nmetadata: >\n  name: inner\n---\n", "", ""},
        {"the later key wins", "---\nname: a\nname: b\n---\n", "b", ""},
        {"carriage returns", "\xEF\xBB\xBF---\r\nname: crlf\r\ndescription: d\r\n---\r\n", "crlf", "d"},
        {"text after the opening hyphens", "--- yaml\nname: n\n---", "n", ""},
        {"no closing line", "---\nname: open\n", "", ""},
        {"not at the top", "\n---\nname: late\n---\n", "", ""},
        {"a long description",
         "---\ndescription: " + std::string(500, 'd') + "\nname: " + std::string(500, 'n') + "\n---\n",
         std::string(500, 'n'), std::string(300, 'd')},
    };
    for (const Case& c : cases) {
        FrontMatter front = front_matter_parse(c.text);
        EXPECT_EQ(front.name, c.name) << c.what;
        EXPECT_EQ(front.description, c.description) << c.what;
    }
}

// The exact list fixes both the order and what is left out. Project items come before user items,
// and within each group skills come before commands and commands before agents.
TEST(SessionSkills, ItemsComeInFolderThenKindOrder) {
    TempDir home;
    fs::path proj = home / "proj";
    fs::path claude = proj / ".claude";
    // The name in the front matter replaces the folder's name: `review` is listed as
    // `code-review`. The next skill has no front matter and keeps its folder name, `plain`.
    write_text(claude / "skills" / "review" / "SKILL.md",
               "---\nname: code-review\ndescription: Reviews\n---\n");
    write_text(claude / "skills" / "plain" / "SKILL.md", "no front matter\n");
    // A Markdown file directly in `skills` is no skill; each one needs a folder with a `SKILL.md`.
    write_text(claude / "skills" / "loose.md", "not in a folder\n");
    // Without a name the file's stem is used, so this is `commit`; the `git` folder does not show
    // in the name.
    write_text(claude / "commands" / "git" / "commit.md", "---\ndescription: Commit\n---\n");
    write_text(claude / "commands" / "deploy.md", "deploy\n");
    // Three folders below `commands` is the deepest level still listed; the file one folder
    // further down, `y.md`, must be missing from the result.
    write_text(claude / "commands" / "a" / "b" / "c" / "x.md", "deep\n");
    write_text(claude / "commands" / "a" / "b" / "c" / "d" / "y.md", "too deep\n");
    write_text(claude / "commands" / "notes.txt", "not markdown\n");
    // This is a folder with a Markdown name. It is still listed, as `notes`, with an empty
    // description.
    fs::create_directories(claude / "agents" / "notes.md");
    // The upper-case extension checks that `.MD` counts as Markdown too.
    write_text(claude / "agents" / "helper.MD", "---\nname: helper\n---\n");
    write_text(claude / "agents" / "sub" / "hidden.md", "agents are one level\n");
    // The front matter must close within the first 8192 bytes.
    write_text(home / ".claude" / "agents" / "late.md",
               "---\nname: early\n" + std::string(8200, ' ') + "\n---\n");
    write_text(home / ".claude" / "commands" / "mine.md", "mine\n");

    auto items = session_skills(proj, home.path());
    // Within a kind the order follows the path, not the shown name: `plain` precedes `code-review`
    // because its folder sorts before `review`, and `x` comes first because it lies under `a`. The
    // last agent is `late`, not `early`, since its closing line lies beyond the part that is read.
    EXPECT_EQ(items_inside(items, home.path()), (std::vector<std::string>{
                                                    "skill project proj plain | ",
                                                    "skill project proj code-review | Reviews",
                                                    "command project proj x | ",
                                                    "command project proj deploy | ",
                                                    "command project proj commit | Commit",
                                                    "agent project proj helper | ",
                                                    "agent project proj notes | ",
                                                    "command user all projects mine | ",
                                                    "agent user all projects late | ",
                                                }));
    // The index is into the unfiltered list, so this also requires the project's skill to be first
    // of all. The path names the `SKILL.md` file, not its folder.
    EXPECT_EQ(items[0].path, (claude / "skills" / "plain" / "SKILL.md").string());
    // Comparing the dumped text fixes the order of the keys as well as their values.
    EXPECT_EQ(
        json_dump(inventory_json({items[0]})),
        R"([{"kind":"skill","group":"project","name":"plain","description":"","source":"proj","path":")" +
            items[0].path + R"("}])");
}

// The session's folder lies below the home folder, so the home's `.claude` is also that of a
// parent folder. The exact list wants `mine` once, as a user item, and plugin items after the
// user's.
TEST(SessionSkills, TheHomeFoldersClaudeIsOnlyUserAndPluginsFollow) {
    TempDir home;
    write_text(home / ".claude" / "commands" / "mine.md", "mine\n");
    fs::path plugin = home / "plugins" / "tools";
    write_text(plugin / "skills" / "lint" / "SKILL.md", "---\ndescription: Lints\n---\n");
    // This plugin is installed but not enabled in the settings below, so its agent must not
    // appear.
    write_text(home / "plugins" / "other" / "agents" / "a.md", "off\n");
    write_text(home / ".claude" / "plugins" / "installed_plugins.json",
               R"({"plugins": {"tools@m": {"installPath": ")" + plugin.string() +
                   R"("}, "other@m": {"installPath": ")" + (home / "plugins" / "other").string() + R"("}}})");
    write_text(home / ".claude" / "settings.json", R"({"enabledPlugins": {"tools@m": true}})");
    // A FIFO is never waited on: it keeps its fallback name.
    ASSERT_EQ(::mkfifo((home / ".claude" / "commands" / "pipe.md").c_str(), 0600), 0);

    // Opening a FIFO for reading normally blocks until a writer comes, and there is none here, so
    // a plain read of `pipe.md` would hang this call.
    EXPECT_EQ(
        items_inside(session_skills(home / "proj", home.path()), home.path()),
        (std::vector<std::string>{"command user all projects mine | ", "command user all projects pipe | ",
                                  "skill plugin tools lint | Lints"}));
}

// The same listing through the driver, which gets the home folder from `HOME`. The session's
// folder is the home folder itself, and the single item shows that its `.claude` is not listed a
// second time as a project's.
TEST(SessionSkills, TheCommandReadsTheHomeFolder) {
    TempDir home;
    write_text(home / ".claude" / "agents" / "a.md", "---\nname: helper\n---\n");
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    Json items = driver.ok("session_skills", {{"cwd", home.path().string()}});
    // This stops the test on a wrong size, before the first item is looked at.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["group"], "user");
    EXPECT_EQ(items[0]["name"], "helper");
    EXPECT_EQ(driver.finish(), 0);
}
