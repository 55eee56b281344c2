// The pages' state, named stores and path_is_dir through the real driver.
#include "core/applog.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Runs the store commands through a live driver and compares their answers with the files in its
// data folder. The fixture gives each test a new home and a driver of its own, and the tests also
// write store files directly to plant damaged content. The pages' state goes through store_load
// and store_save to state.json, a named store through kv_load and kv_save to a file of its own
// name. A load that cannot use its file answers null, not an error, so the kept copies and the log
// have to show what became of the content.
class Stores : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: data needs home, the driver needs
    // both, and the driver goes before the folder it works in.
    TempDir home;
    fs::path data = home / "data";
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()}};
};

TEST_F(Stores, StateRoundTripsPrettyAndLoadsPastByteOrderMarks) {
    EXPECT_TRUE(driver.ok("store_load").is_null());
    Json value = Json::parse(R"({"version":1,"sessions":[{"id":"a"}],"empty":{}})");
    EXPECT_TRUE(driver.ok("store_save", {{"value", value}}).is_null());
    EXPECT_EQ(driver.ok("store_load"), value);
    // Two-space indent, keys in the order they were given, an empty object left as {} and no line
    // feed at the end.
    EXPECT_EQ(read_text(data / "state.json"), "{\n  \"version\": 1,\n  \"sessions\": [\n    {\n      \"id\": "
                                              "\"a\"\n    }\n  ],\n  \"empty\": {}\n}");
    struct Case {
        std::string file;
        Json loads;
    } cases[] = {{"\xEF\xBB\xBF{}", Json::object()},
                 {"\xEF\xBB\xBF\xEF\xBB\xBF [1] ", Json::array({1})},
                 {"{} trailing", nullptr},
                 {"null", nullptr},
                 {"\xff{}", nullptr}};
    // One or two byte order marks are skipped; text after the document, a bare null and a byte
    // that is not UTF-8 load as null.
    for (const auto& c : cases) {
        write_text(data / "state.json", c.file);
        EXPECT_EQ(driver.ok("store_load"), c.loads) << c.file;
    }
}

// The pages start afresh from a state they cannot read, and their next save would replace it with
// every session, root and setting it held: it is kept aside first, never over a copy kept earlier,
// and the log says why. Named stores are kept the same way.
TEST_F(Stores, EveryUnreadableStoreIsKeptAsideWithAWarning) {
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"an invalid UTF-8 byte", "{\"sessions\":[\"caf\xe9\"]}", "it is not UTF-8"},
        {"a syntax error", "{\"sessions\":[1,]}", "parse error"},
    };
    // Grows by one each round on the same state.json: one copy after the first, two after the
    // second, so a later copy that replaced the earlier one would fail the comparison.
    std::vector<std::string> kept;
    for (const Case& c : cases) {
        write_text(data / "state.json", c.file);
        EXPECT_TRUE(driver.ok("store_load").is_null()) << c.name;
        driver.ok("store_save", {{"value", {{"fresh", true}}}});
        kept.push_back(c.file);
        EXPECT_EQ(kept_copies(data / "state.json"), kept) << c.name;
        EXPECT_EQ(driver.ok("store_load"), (Json{{"fresh", true}})) << c.name;
        std::vector<std::string> lines = read_log_lines(data / "logs" / "tallowbrook.log");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(" WARN  store " + (data / "state.json").string() + " could not be read (") !=
                       std::string::npos &&
                   line.find(c.reason) != std::string::npos &&
                   line.find("; kept as state.json.unreadable-") != std::string::npos;
        })) << c.name;
    }

    write_text(data / "ui.json", "[1,");
    EXPECT_TRUE(driver.ok("kv_load", {{"name", "ui"}}).is_null());
    driver.ok("kv_save", {{"name", "ui"}, {"value", Json::array()}});
    EXPECT_EQ(kept_copies(data / "ui.json"), std::vector<std::string>{"[1,"});
}

TEST_F(Stores, NamedStoresAreCompactAndRefuseBadOrReservedNames) {
    EXPECT_TRUE(driver.ok("kv_save", {{"name", "ui"}, {"value", Json::array({1})}}).is_null());
    EXPECT_EQ(read_text(data / "ui.json"), "[1]");
    EXPECT_EQ(driver.ok("kv_load", {{"name", "ui"}}), Json::array({1}));
    EXPECT_TRUE(driver.ok("kv_load", {{"name", "never_saved"}}).is_null());
    write_text(data / "endpoint.json", R"({"port":1,"token":"secret"})");
    // Capitals, digits, hyphens, path parts, the empty name and a tab are refused, and so are
    // state and endpoint, whose files the program uses itself; never_saved above shows that an
    // underscore is allowed.
    for (std::string name : {"UI", "../x", "ui2", "ui-prefs", "", "state", "endpoint", "a\tb"}) {
        // Json's own quoting builds the expected message, so the tab in the last name appears
        // there as an escape.
        std::string quoted = Json(name).dump();
        EXPECT_EQ(driver.error("kv_save", {{"name", name}, {"value", 1}}), "bad store name " + quoted);
        EXPECT_EQ(driver.error("kv_load", {{"name", name}}), "bad store name " + quoted);
    }
    EXPECT_EQ(read_text(data / "endpoint.json"), R"({"port":1,"token":"secret"})");
    EXPECT_FALSE(fs::exists(data / "x.json"));
    EXPECT_FALSE(fs::exists(data / "UI.json"));
    // The value is read before the name is judged.
    EXPECT_EQ(driver.error("kv_save", {{"name", "UI"}}),
              "invalid args `value` for command `kv_save`: command kv_save missing required key value");
}

TEST_F(Stores, FailedSaveReportsTheSystemTextAndKeepsTheOldFile) {
    driver.ok("kv_save", {{"name", "ui"}, {"value", 1}});
    // A folder where the temporary file must go makes the write fail, even for root.
    fs::create_directory(data / "ui.json.tmp");
    EXPECT_EQ(driver.error("kv_save", {{"name", "ui"}, {"value", 2}}), "File exists (os error 17)");
    // The new value goes to ui.json.tmp first, so a failure there leaves the earlier 1 in place.
    EXPECT_EQ(read_text(data / "ui.json"), "1");
}

TEST_F(Stores, PathIsDir) {
    fs::create_directories(home / "folder");
    write_text(home / "file", "x");
    fs::create_directory_symlink(home / "folder", home / "link");
    struct Case {
        std::string path;
        bool is_dir;
    } cases[] = {{(home / "folder").string(), true},
                 {(home / "link").string(), true},
                 {(home / "file").string(), false},
                 {(home / "missing").string(), false},
                 {"", false},
                 {std::string("/tmp/\0x", 6), false}};
    // Links are followed. The last path is six bytes, "/tmp/" and a NUL: cut at the NUL it would
    // name a folder, so false shows that the whole string is judged.
    for (const auto& c : cases)
        EXPECT_EQ(driver.ok("path_is_dir", {{"path", c.path}}), Json(c.is_dir)) << c.path;
}

} // namespace
