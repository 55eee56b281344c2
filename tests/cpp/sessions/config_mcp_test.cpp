// The MCP servers Claude Code would start in a folder: where each is set up, how it is reached, whether
// it is on; the tolerant JSON reader and the enabled plugins.
#include "sessions/json_loose.hpp"
#include "sessions/mcp.hpp"
#include "support/dirs.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// "name group transport target state" of the rows read from files inside the test's folder.
std::vector<std::string> rows_inside(const std::vector<McpServerRow>& rows, const fs::path& root) {
    // Rows from files elsewhere on the machine are dropped, so the expected lists hold wherever
    // the tests run. The added "/" keeps out a sibling folder whose name merely begins with the
    // root's.
    std::vector<std::string> texts;
    for (const auto& row : rows)
        if (row.path.starts_with(root.string() + "/"))
            texts.push_back(row.name + " " + row.group + " " + row.transport + " " + row.target + " " +
                            row.state);
    return texts;
}

// Writes the plugin's server file and registers its folder under the key. The registry is written
// whole, so a second call for the same home replaces the first plugin's entry. Whether the plugin
// is switched on is decided in settings.json, which the tests write themselves.
void install_plugin(const fs::path& home, const std::string& key, const fs::path& folder,
                    const std::string& mcp) {
    write_text(folder / ".mcp.json", mcp);
    write_text(home / ".claude" / "plugins" / "installed_plugins.json",
               R"({"version": 2, "plugins": {")" + key + R"(": [{"scope": "user", "installPath": ")" +
                   folder.string() + R"("}]}})");
}

} // namespace

TEST(SessionMcp, WithoutClaudeJsonEveryMcpJsonServerAsksAndNearerFoldersComeFirst) {
    TempDir home;
    fs::path outer = home / "a";
    fs::path inner = outer / "b";
    write_text(inner / ".mcp.json",
               R"({"mcpServers": {"db": {"command": "npx"}, "docs": {"url": "https://d.example/mcp"}}})");
    write_text(outer / ".mcp.json", R"({"mcpServers": {"db": {"type": "sse", "url": "http://o.example"}}})");
    // Both "db" servers are listed: the nearer one comes first but does not hide the outer one. A
    // server with a url and no type counts as http, and the target is cut down to the host.
    EXPECT_EQ(rows_inside(session_mcp(inner, home.path()), home.path()),
              (std::vector<std::string>{"db project stdio npx asks on first use",
                                        "docs project http d.example asks on first use",
                                        "db project sse o.example asks on first use"}));
}

TEST(SessionMcp, TheFolderEntryDecidesStatesForEveryGroup) {
    TempDir home;
    fs::path proj = home / "a" / "proj";
    // Servers with an empty object have no target, which leaves two spaces in a row in the
    // expected texts.
    write_text(proj / ".mcp.json", R"({"mcpServers": {"both": {}, "on": {}, "plain": {}}})");
    // The nearer key wins, whatever its trailing "/"; a key in another letter case is another folder.
    write_text(home / ".claude.json", R"({
      "mcpServers": {"everywhere": {"command": "/usr/bin/"}, "muted": {"url": "x"}},
      "projects": {
        ")" + (home / "a").string() + R"(": {"enabledMcpjsonServers": ["plain"]},
        ")" + (home / "A" / "proj").string() +
                                          R"(": {"enabledMcpjsonServers": ["plain"]},
        ")" + proj.string() + R"(/": {
          "disabledMcpjsonServers": ["both"], "enabledMcpjsonServers": ["both", "on"],
          "mcpServers": {"local": {"command": "C:\\tools\\node.exe", "args": ["--secret"]}, "gone": {"type": "stdio"}},
          "disabledMcpServers": ["gone", "muted", "db", 7]
        }
      }})");
    // The plugin's server is also called "db", which is on the disabled list below .claude.json's
    // folder entry. It stays on, because a plugin server goes by its full name plugin:tools:db.
    install_plugin(home.path(), "tools@market", home / "plugins" / "tools",
                   R"({"mcpServers": {"db": {"url": "https://u:p@db.example:8443/x?y"}}})");
    write_text(home / ".claude" / "settings.json", R"({"enabledPlugins": {"tools@market": true}})");

    auto rows = session_mcp(proj, home.path());
    // "both" is in the enabled and the disabled list, and disabled wins. "plain" is enabled just
    // for the outer folder and for the key in other letter case, so it still asks. "gone" and
    // "muted" are off through disabledMcpServers, where the number 7 is passed over. Commands
    // shrink to their last part: "/usr/bin/" gives bin and the Windows path gives node.exe.
    EXPECT_EQ(rows_inside(rows, home.path()), (std::vector<std::string>{
                                                  "both project stdio  off",
                                                  "on project stdio  on",
                                                  "plain project stdio  asks on first use",
                                                  "local folder stdio node.exe on",
                                                  "gone folder stdio  off",
                                                  "everywhere user stdio bin on",
                                                  "muted user http x off",
                                                  "plugin:tools:db plugin http db.example:8443 on",
                                              }));
    // Plugin rows come last, and their path is the plugin's own file rather than the registry that
    // led to it.
    EXPECT_EQ(rows.back().path, (home / "plugins" / "tools" / ".mcp.json").string());
    // Only the six fields leave: no arguments, environment or headers.
    EXPECT_EQ(
        json_dump(mcp_rows_json({rows[3]})),
        R"([{"name":"local","group":"folder","transport":"stdio","target":"node.exe","state":"on","path":")" +
            (home / ".claude.json").string() + R"("}])");
}

TEST(SessionMcp, APluginServerIsOffOnlyByItsFullName) {
    TempDir home;
    // This file has no "mcpServers" wrapper: the servers stand at the top level and are read all
    // the same.
    install_plugin(home.path(), "tools@market", home / "plugins" / "tools",
                   R"({"db": {"command": "db-server"}})");
    write_text(home / ".claude" / "settings.json", R"({"enabledPlugins": {"tools@market": true}})");
    write_text(home / ".claude.json", R"({"projects": {")" + (home / "p").string() +
                                          R"(": {"disabledMcpServers": ["plugin:tools:db"]}}})");
    auto rows = session_mcp(home / "p", home.path());
    // The same list that leaves a plugin server on when it says "db" turns it off when it says
    // plugin:tools:db.
    EXPECT_EQ(rows_inside(rows, home.path()),
              (std::vector<std::string>{"plugin:tools:db plugin stdio db-server off"}));
}

TEST(SessionMcp, TransportsAndTargets) {
    struct Case {
        const char* server;
        const char* transport;
        const char* target;
    } cases[] = {
        {R"({"url": "https://u:p@db.example:8443/x?y"})", "http", "db.example:8443"},
        {R"({"url": "db.example#frag"})", "http", "db.example"},
        {R"({"url": "wss://a@b@host?q"})", "http", "host"},
        {R"({"type": "sse", "command": "node"})", "sse", "node"},
        {R"({"type": "stdio"})", "stdio", ""},
        {R"({"command": "/opt/bin/server"})", "stdio", "server"},
        {R"({"command": "//"})", "stdio", "//"},
        {R"({"url": 5, "command": ["x"]})", "stdio", ""},
        {R"("just text")", "stdio", ""},
    };
    for (const Case& c : cases) {
        // The name, group, state and path are fillers here; the checks look at the transport and
        // the target.
        auto row = mcp_server_transport("s", json_parse(c.server).value(), "user", "on", "/f");
        EXPECT_EQ(row.transport, c.transport) << c.server;
        EXPECT_EQ(row.target, c.target) << c.server;
    }
}

TEST(SessionMcp, TheLooseReaderSkipsByteOrderMarksAndRefusesWhatIsNotOneValue) {
    TempDir dir;
    // The first contents carry two byte order marks in a row, and both are skipped. The others
    // fail for a trailing comma, a second value after the first, a byte that is not UTF-8 and an
    // empty file: tolerance does not reach the JSON itself.
    struct Case {
        std::string contents;
        bool read;
    } cases[] = {
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": 1}\n", true},
        {"{\"a\": 1,}", false},
        {"{\"a\": 1} {}", false},
        {"{\"a\": \"\xFF\"}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        write_text(dir / "f.json", c.contents);
        EXPECT_EQ(read_json_loose(dir / "f.json").has_value(), c.read) << c.contents;
    }
    // A missing file and a folder give no value, just like broken contents, so callers have one
    // case to handle.
    EXPECT_FALSE(read_json_loose(dir / "missing.json"));
    EXPECT_FALSE(read_json_loose(dir.path()));
    // A link to a device is never read (it would never end).
    fs::create_symlink("/dev/zero", dir / "zero.json");
    EXPECT_FALSE(read_json_loose(dir / "zero.json"));
}

TEST(SessionMcp, OnlyPluginsSwitchedOnAndInstalledInAFolderCount) {
    TempDir home;
    // Every name gets a folder, also "gone", whose registry entry points to the folder "none" that
    // is not made. It is therefore left out for its path and not for its switch.
    for (const char* name : {"zeta", "alpha", "beta", "off", "quoted", "gone"})
        fs::create_directories(home / "plugins" / name);
    // An entry may be one object or a list of them; of alpha's two installs the first one's folder
    // is used. beta has an empty list and so no folder at all.
    write_text(home / ".claude" / "plugins" / "installed_plugins.json", R"({"plugins": {
      "zeta@m": {"installPath": ")" + (home / "plugins" / "zeta").string() + R"("},
      "alpha": [{"installPath": ")" + (home / "plugins" / "alpha").string() +
                                                                            R"("}, {"installPath": "/x"}],
      "beta@m": [],
      "off@m": {"installPath": ")" + (home / "plugins" / "off").string() + R"("},
      "quoted@m": {"installPath": ")" + (home / "plugins" / "quoted").string() +
                                                                            R"("},
      "gone@m": {"installPath": ")" + (home / "plugins" / "none").string() + R"("}}})");
    // Only a real true switches a plugin on: the text "true" for quoted@m does not. missing@m is
    // switched on but not in the registry.
    write_text(home / ".claude" / "settings.json", R"({"enabledPlugins": {"zeta@m": true, "alpha": true,
      "beta@m": true, "off@m": false, "quoted@m": "true", "gone@m": true, "missing@m": true}})");
    auto dirs = enabled_plugin_dirs(home.path());
    // Two of the seven switched names remain, ordered by name although zeta is written first in
    // both files. The name is the part of the key before "@".
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0].name, "alpha");
    EXPECT_EQ(dirs[0].folder, home / "plugins" / "alpha");
    EXPECT_EQ(dirs[1].name, "zeta");
}

TEST(SessionMcp, TheCommandAnswersRowsForTheHomeFolder) {
    TempDir home;
    write_text(home / ".claude.json", R"({"mcpServers": {"mine": {"url": "https://m.example"}}})");
    // The driver is a process of its own, so the test's home reaches it through HOME; the data
    // folder is kept inside the temporary folder as well.
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    Json rows = driver.ok("session_mcp", {{"cwd", (home / "p").string()}});
    // The whole answer is counted here, without the filter for rows inside the home.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["name"], "mine");
    EXPECT_EQ(rows[0]["target"], "m.example");
    EXPECT_EQ(driver.finish(), 0);
}

// Claude Code 2.1.328 keeps the choices for a folder's `.mcp.json` servers in settings files (and
// moves those of `.claude.json`'s folder entry there on its next run): the recorded cases, each with
// the states `claude mcp get` reported, through the command.
TEST(SessionMcp, ProjectServerStatesFollowTheSettingsFilesAndTheFolderEntry) {
    // The fixture holds one .mcp.json shared by all cases and, for each case, the settings files
    // to write and the states expected.
    Json recorded =
        json_parse(read_text(source_dir() / "tests/fixtures/claude-code-2.1.328/mcp-choices.json")).value();
    TempDir home;
    // One driver answers for all cases, so it has to read the files anew at each request; anything
    // remembered from the case before would show up as a wrong state.
    DriverProcess driver(
        {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
    driver.ready();
    int number = 0;
    for (const Json& c : recorded["cases"]) {
        std::string what = c["what"];
        fs::path dir = home / ("case" + std::to_string(++number));
        write_text(dir / ".mcp.json", json_dump(recorded["mcp_json"]));
        // Setup runs in the case's folder, after .mcp.json is there. The variables keep the user's
        // own git configuration out and supply the name and address a commit needs. A case without
        // setup runs the shell's "true", which does nothing and succeeds.
        ASSERT_EQ(run_shell("cd '" + dir.string() +
                            "' && export GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_NAME=a GIT_AUTHOR_EMAIL=a@b "
                            "GIT_COMMITTER_NAME=a GIT_COMMITTER_EMAIL=a@b && " +
                            c.value("setup", "true")),
                  0)
            << what;
        // The home is shared by the cases, so the user-level files of the previous one are removed
        // first. Files inside a case's folder need no such care, as each case has its own.
        // Removing a file that is not there is no error.
        fs::remove(home / ".claude.json");
        fs::remove(home / ".claude" / "settings.json");
        for (const auto& [path, value] : c["files"].items()) {
            // Every "{dir}" becomes the case's real folder, which the fixture cannot know; 5 is
            // the length of that marker. The search starts over after each replacement, so the
            // folder's path must not contain the marker itself.
            std::string text = json_dump(value);
            for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
                text.replace(at, 5, dir.string());
            // A path starting with "~/" goes below the test's home, with those two characters cut
            // off; any other is relative to the case's folder.
            write_text(path.starts_with("~/") ? home / path.substr(2) : dir / path, text);
        }
        // lexically_normal resolves the dots as text. For the default "." it leaves the folder
        // with a trailing "/", so the command has to cope with that form too.
        Json rows =
            driver.ok("session_mcp", {{"cwd", (dir / c.value("cwd", ".")).lexically_normal().string()}});
        // Rows from other files are left out, and an object is compared by its keys, so the order
        // of the rows does not matter here.
        Json states = Json::object();
        for (const Json& row : rows)
            if (row["path"] == (dir / ".mcp.json").string())
                states[row["name"].get<std::string>()] = row["state"];
        EXPECT_EQ(states, c["states"]) << what;
    }
    EXPECT_EQ(driver.finish(), 0);
}
