// The pages' desktop operations ("plugin:…") through the real driver: what the page permissions
// allow answers, with its argument checks; anything else is refused by name. The window's own
// operations answer that there is no window here.
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own driver over an empty home, started as the members are initialised, so
// what one test switches off is not seen by the other.
class DesktopOperations : public ::testing::Test {
protected:
    // Must stay the first member: `data` and the driver's environment are built from it, and it
    // has to outlive the driver, which keeps its files there.
    TempDir home;
    fs::path data = home / "data";
    // The updater rows need a driver without an update key, since check is to answer "no update
    // key is configured"; hence the two names in the second list, which must not reach it from the
    // environment of whoever runs the tests.
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
                          "XDG_CONFIG_HOME=" + (home / "config").string()},
                         {"TALLOWBROOK_UPDATE_PUBLIC_KEY", "TALLOWBROOK_UPDATE_ENDPOINT"}};
};

// One driver answers the rows in turn, so a row that changed its state would show in the rows
// after it. The updater rows rely on this: install and download are refused because nothing before
// them has found or fetched an update.
TEST_F(DesktopOperations, AllowedOperationsAnswerWithTheirArgumentChecks) {
    // A row expects success when `error` is empty and failure otherwise; the field that does not
    // apply is not looked at. A new failing row therefore needs its text, or it is taken for one
    // that succeeds.
    struct Case {
        const char* name;
        // An empty {} is a null Json here and stands for a call without arguments, which is how
        // open_url comes to miss its "url". An array in place of the map is refused as a whole,
        // before a single argument is named.
        Json args;
        // Path results come out normalised: joining "a", "..", "b" and "c/" gives "b/c", as ".."
        // takes back "a" and the closing slash is dropped. An extension is what follows the last
        // dot, so "y.tar.gz" has "gz".
        Json result;       // when it succeeds
        // Compared in full, so a change of wording in the program has to be made here too. A
        // refusal names the operation without its "plugin:" prefix: "plugin:process|exit" gives
        // "process|exit not allowed", and a bare "plugin:" leaves nothing before the space in "
        // not allowed".
        std::string error; // when it fails
    } cases[] = {
        {"plugin:app|identifier", {}, "com.quillmer.tallowbrook", ""},
        {"plugin:app|supports_multiple_windows", {}, false, ""},
        {"plugin:app|bundle_type", {}, nullptr, ""},
        {"plugin:app|shell_version", {}, nullptr, ""},
        {"plugin:app|register_listener",
         {{"event", "back-button"}},
         {},
         "invalid args `handler` for command `plugin:app|register_listener`: command "
         "plugin:app|register_listener missing required key handler"},
        {"plugin:event|emit",
         {{"event", "has space"}},
         {},
         "invalid args `event` for command `plugin:event|emit`: expected a name of letters, digits, \"-\", "
         "\"/\", \":\" and \"_\""},
        {"plugin:event|unlisten",
         {{"event", "e"}, {"eventId", -1}},
         {},
         "invalid args `eventId` for command `plugin:event|unlisten`: invalid value: integer `-1`, expected "
         "u32"},
        {"plugin:autostart|is_enabled", {}, true, ""}, // the first start registers it
        {"plugin:opener|open_url",
         {{"url", "ftp://example.com/x"}},
         {},
         "opening ftp://example.com/x is not allowed"},
        {"plugin:opener|open_url",
         {},
         {},
         "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing "
         "required "
         "key url"},
        {"plugin:opener|reveal_item_in_dir",
         {{"path", "relative/file"}},
         {},
         "not an absolute path: relative/file"},
        {"plugin:process|restart", {}, {}, "restarting is not offered here"},
        {"plugin:updater|check", {}, {}, "no update key is configured"},
        {"plugin:updater|install", {}, {}, "no update has been downloaded; download it first"},
        {"plugin:updater|download", {}, {}, "no update is known; check for updates first"},
        {"plugin:dialog|open",
         {{"options", 5}},
         {},
         "invalid args `options` for command `plugin:dialog|open`: invalid type: integer `5`, expected a "
         "map"},
        {"plugin:dialog|save",
         {{"options", {{"filters", {"txt"}}}}},
         {},
         "invalid args `filters` for command `plugin:dialog|save`: invalid type: string \"txt\", expected a "
         "map"},
        {"plugin:dialog|message",
         {{"message", "m"}, {"kind", "loud"}},
         {},
         "invalid args `kind` for command `plugin:dialog|message`: expected \"info\", \"warning\" or "
         "\"error\""},
        {"plugin:dialog|open", {{"options", {{"multiple", true}}}}, {}, "there is no window here"},
        {"plugin:dialog|open",
         Json::array({1}),
         {},
         "invalid args for command `plugin:dialog|open`: invalid type: sequence, expected a map"},
        {"plugin:notification|notify", {{"title", "t"}, {"body", "b"}}, nullptr, ""},
        {"plugin:notification|batch",
         {{"notifications", {5}}},
         {},
         "invalid args `notifications` for command `plugin:notification|batch`: invalid type: integer `5`, "
         "expected a map"},
        {"plugin:notification|is_permission_granted", {}, true, ""},
        {"plugin:notification|permission_state", {}, "granted", ""},
        {"plugin:notification|get_pending", {}, Json::array(), ""},
        {"plugin:notification|cancel", {{"notifications", {1, 2}}}, nullptr, ""},
        {"plugin:window|title", {}, {}, "there is no window here"},
        {"plugin:window|title", {{"label", "other"}}, {}, "there is no window \"other\""},
        {"plugin:window|set_theme",
         {{"theme", "blue"}},
         {},
         "invalid args `theme` for command `plugin:window|set_theme`: expected \"dark\", \"light\" or null"},
        {"plugin:window|monitor_from_point",
         {{"x", "left"}, {"y", 0}},
         {},
         "invalid args `x` for command `plugin:window|monitor_from_point`: invalid type: string \"left\", "
         "expected "
         "f64"},
        {"plugin:window|get_all_windows", {}, Json::array({"main"}), ""},
        {"plugin:webview|get_all_webviews",
         {},
         Json::array({{{"label", "main"}, {"windowLabel", "main"}}}),
         ""},
        {"plugin:path|join", {{"paths", {"a", "..", "b", "c/"}}}, "b/c", ""},
        {"plugin:path|normalize", {{"path", "/x/./y/../z/"}}, "/x/z", ""},
        {"plugin:path|basename", {{"path", "/x/y.txt"}, {"ext", ".txt"}}, "y", ""},
        {"plugin:path|extname", {{"path", "/x/y.tar.gz"}}, "gz", ""},
        {"plugin:path|extname", {{"path", "/x/y"}}, {}, "the path \"/x/y\" has no extension"},
        {"plugin:path|dirname", {{"path", "/x/y"}}, "/x", ""},
        {"plugin:path|is_absolute", {{"path", "x/y"}}, false, ""},
        {"plugin:path|resolve_directory",
         {{"directory", "appLog"}, {"path", "a.log"}},
         (data / "logs" / "a.log").string(),
         ""},
        {"plugin:path|resolve_directory", {{"directory", "home"}}, home.path().string(), ""},
        {"plugin:path|resolve_directory",
         {{"directory", "nowhere"}},
         {},
         "invalid args `directory` for command `plugin:path|resolve_directory`: expected one of \"home\", "
         "\"config\", \"data\", \"cache\", \"temp\", \"appData\", \"appLog\", \"resource\""},
        {"plugin:resources|close", {{"rid", 4}}, {}, "there is no resource 4"},
        {"plugin:menu|new",
         {},
         {},
         "menus, tray icons and images of the pages are not offered by this desktop"},
        // Refused by name: not in the page permissions.
        {"plugin:process|exit", {}, {}, "process|exit not allowed"},
        {"plugin:window|close", {}, {}, "window|close not allowed"},
        {"plugin:fs|read_file", {{"path", "/etc/passwd"}}, {}, "fs|read_file not allowed"},
        {"plugin:", {}, {}, " not allowed"},
    };
    // Expectations, not assertions, so one wrong row does not hide those after it. Several rows
    // share a name; the printed answer tells which of them failed.
    for (const auto& c : cases) {
        // call() hands back the whole answer, failed or not, which the rows that expect an error
        // need.
        Json answer = driver.call(c.name, c.args);
        // The id is copied from the answer itself and so is not tested. The rest is compared as a
        // whole object: an extra key, or a result beside an error, fails the row.
        if (c.error.empty())
            EXPECT_EQ(answer, (Json{{"id", answer["id"]}, {"ok", true}, {"result", c.result}})) << c.name;
        else
            EXPECT_EQ(answer, (Json{{"id", answer["id"]}, {"ok", false}, {"error", c.error}})) << c.name;
    }
    // Kept out of the table and compared with project_version(), so a new version needs no edit
    // here.
    EXPECT_EQ(driver.ok("plugin:app|version"), project_version());
}

// First follows events from emit to the pages, then switches the log-on entry off and on again,
// looking at both the answer and the file behind it.
TEST_F(DesktopOperations, EventsReachThePagesAndRunAtLogOnIsSwitched) {
    EXPECT_TRUE(driver.ok("plugin:event|emit", {{"event", "tb:ping"}, {"payload", {{"n", 1}}}}).is_null());
    auto ping = driver.wait_event("tb:ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ(*ping, (Json{{"n", 1}}));
    // A target that matches no page is no error: the call still answers null and the event goes
    // nowhere.
    EXPECT_TRUE(driver.ok("plugin:event|emit_to", {{"target", "elsewhere"}, {"event", "tb:lost"}}).is_null());
    EXPECT_TRUE(
        driver.ok("plugin:event|emit_to", {{"target", {{"kind", "Any"}}}, {"event", "tb:any"}}).is_null());
    // Waiting for "tb:any" comes before the check for "tb:lost", which was sent earlier. With
    // events arriving in order, a wrongly delivered "tb:lost" would be here by now; checked at
    // once, its absence would mean little.
    EXPECT_TRUE(driver.wait_event("tb:any"));
    EXPECT_TRUE(driver.events("tb:lost").empty());
    // Two listeners on the same event must get different ids, or unlisten, which takes the event
    // and an id, could not tell them apart. The ids are unsigned because unlisten refuses a
    // negative one.
    Json first = driver.ok("plugin:event|listen", {{"event", "tb:ping"}, {"handler", 7}});
    Json second = driver.ok("plugin:event|listen", {{"event", "tb:ping"}, {"handler", 8}});
    EXPECT_TRUE(first.is_number_unsigned() && second.is_number_unsigned());
    EXPECT_NE(first, second);

    // The desktop's autostart folder lies under XDG_CONFIG_HOME, which the fixture points into its
    // own home, so the real user's entry is not touched.
    fs::path entry = home / "config" / "autostart" / "com.quillmer.tallowbrook.desktop";
    // Disabling goes first because the driver's first start has already registered the entry;
    // enabling first would change nothing that could be seen.
    EXPECT_TRUE(driver.ok("plugin:autostart|disable").is_null());
    EXPECT_EQ(driver.ok("plugin:autostart|is_enabled"), false);
    // The file itself is looked for, so an is_enabled that merely remembered the last switch would
    // not pass.
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(driver.ok("plugin:autostart|enable").is_null());
    EXPECT_EQ(driver.ok("plugin:autostart|is_enabled"), true);
    EXPECT_TRUE(fs::exists(entry));
    // Ended by hand so that the result of finish() is tested as well; the fixture has no TearDown
    // that would do it.
    EXPECT_EQ(driver.finish(), 0);
}

} // namespace
