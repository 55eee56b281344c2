// session-hooks.json: byte-exact against golden files, and its hook command run by /bin/sh as Claude
// Code runs it, from a folder whose name holds characters the shell would otherwise act on.
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "sessions/session_hooks.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A text as it stands inside a JSON string.
std::string json_inner(const std::string& text) {
    // Dumping the text as a JSON string adds the escapes and two outer quotes. Cutting the first
    // and last character leaves just the escaped body, so a"b becomes a\"b.
    std::string quoted = json_dump(Json(text));
    return quoted.substr(1, quoted.size() - 2);
}

// Fills the placeholders of a fixture. The command and the photos path are escaped because they
// stand inside JSON strings there; the URL goes in as it is, so it must need no escaping.
std::string golden(const std::string& name, const std::string& command, const std::string& photos,
                   const std::string& asks_url = "") {
    std::string text = read_text(source_dir() / "tests" / "fixtures" / "hooks" / name);
    text = replace_all(text, "@COMMAND@", json_inner(command));
    text = replace_all(text, "@PHOTOS@", json_inner(photos));
    return replace_all(text, "@ASKS_URL@", asks_url);
}

// Inside single quotes the shell treats only the single quote itself as special. Each one
// therefore closes the string, adds an escaped quote and opens it again: /a'b becomes '/a'\''b'
// --hook.
std::string shell_quoted(const fs::path& path) {
    return "'" + replace_all(path.string(), "'", "'\\''") + "' --hook";
}

class SessionHooksFile : public ::testing::Test {
protected:
    // Must stay above data, whose initializer uses it; members are initialized in the order they
    // are declared.
    TempDir home;
    // Blanks, `$`, quotes, a backquote and a backslash: all live for /bin/sh inside double quotes.
    fs::path data = home / "da$ta 'q' \"d\" `b` \\x";
};

TEST_F(SessionHooksFile, StartWritesTheGoldenFileWithItsAsksUrl) {
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()}};
    EXPECT_TRUE(driver.ready()["startup_error"].is_null());
    std::string command = shell_quoted(build_dir() / "tallowbrook");
    // The permission rule is written with forward slashes, so the backslash in the folder's name
    // is expected as a slash: a path ending in \x/phone-photos becomes /x/phone-photos.
    std::string photos = replace_all((data / "phone-photos").string(), "\\", "/");
    std::string written = read_text(data / "session-hooks.json");
    // The URL differs from what a fixture could hold, so it is taken from the written file and put
    // into the golden text. That comparison then proves nothing about the URL itself, which is why
    // its start and length are checked separately.
    std::string asks_url = json_parse(written).value()["hooks"]["PermissionRequest"][0]["hooks"][1]["url"];
    ASSERT_TRUE(asks_url.starts_with("http://127.0.0.1:")) << asks_url;
    EXPECT_EQ(asks_url.size() - asks_url.rfind("/ask/") - 5, 32u);
    EXPECT_EQ(written, golden("session-hooks-asks.json", command, photos, asks_url));
    struct stat metadata {};
    ASSERT_EQ(::stat((data / "session-hooks.json").c_str(), &metadata), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(metadata.st_mode & 0777, 0600u);
}

TEST_F(SessionHooksFile, WithoutAnAsksListenerThereIsNoHttpHook) {
    fs::path exe = "/opt/tb/tallowbrook";
    auto written = write_session_hooks(home.path(), exe, std::nullopt, photo_read_rule(home.path()));
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(read_text(*written),
              golden("session-hooks.json", shell_quoted(exe), (home / "phone-photos").string()));
}

TEST_F(SessionHooksFile, TheHookCommandRunsThroughTheShellFromAnAwkwardFolder) {
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string()}};
    // Waits until the driver is up, because the hook's event has to reach it further down.
    driver.ready();
    // The link puts the program's path inside the awkward folder, so the command line carries all
    // the special characters while the real binary stays in the build folder.
    fs::path exe = data / "bin" / "tallowbrook";
    fs::create_directories(exe.parent_path());
    fs::create_symlink(build_dir() / "tallowbrook", exe);
    // A folder of its own, so the session-hooks.json the driver keeps in data is not overwritten.
    // It does not exist yet; write_session_hooks has to make it.
    fs::path out = home / "out";
    std::string asks_url = "http://127.0.0.1:4711/ask/0123456789abcdef0123456789abcdef";
    auto written = write_session_hooks(out, exe, asks_url, photo_read_rule(out));
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, out / "session-hooks.json");
    EXPECT_EQ(read_text(*written), golden("session-hooks-asks.json", shell_quoted(exe),
                                          (out / "phone-photos").string(), asks_url));

    // Parsing undoes the JSON escapes, so the shell gets the command exactly as a reader of the
    // file would.
    Json settings = json_parse(read_text(*written)).value();
    std::string command = settings["hooks"]["Stop"][0]["hooks"][0]["command"];
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", command};
    auto env = current_environment();
    // HOME and the data folder match the driver's, so both processes work on the same data; the
    // tab name is there to be found again in the event that arrives.
    env_set(env, "HOME", home.path().string());
    env_set(env, "TALLOWBROOK_DATA_DIR", data.string());
    env_set(env, "TALLOWBROOK_TAB", "tab-sh");
    options.env = env;
    options.stdin_pipe = true;
    auto child = spawn_process(options);
    ASSERT_TRUE(child.has_value()) << child.error();
    std::string event = R"({"hook_event_name":"Stop","session_id":"s1","cwd":"/tmp"})";
    (void)!::write(child->in.get(), event.data(), event.size());
    // Closing the pipe gives the child its end of input. It has to happen before the wait, or a
    // child that reads to the end would never exit.
    child->in.reset();
    EXPECT_EQ(wait_process(child->pid).code, 0);
    // An exit code of 0 does not show that anything was delivered, so the event itself is awaited
    // in the driver.
    auto arrived = driver.wait_event("hook-event");
    ASSERT_TRUE(arrived.has_value()) << command;
    EXPECT_EQ((*arrived)["tb_tab"], "tab-sh");
}

TEST_F(SessionHooksFile, AFolderThatCannotBeMadeGivesThreeStartupErrors) {
    // A plain file as the parent makes every attempt to create the folder below it fail.
    write_text(home / "file", "");
    fs::path unmakeable = home / "file" / "data";
    DriverProcess driver{{"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + unmakeable.string()}};
    std::string error = driver.ready()["startup_error"].get<std::string>();
    // split takes a single character, so the two-character separator is turned into a newline
    // first. Two separators give the three parts.
    auto parts = split(replace_all(error, "; ", "\n"), '\n');
    ASSERT_EQ(parts.size(), 3u) << error;
    EXPECT_TRUE(parts[0].starts_with("log file: ")) << error;
    EXPECT_TRUE(parts[1].starts_with("session hooks: ")) << error;
    EXPECT_TRUE(parts[2].starts_with("hook server: mkdir " + unmakeable.string() + ": ")) << error;
}

TEST(ClaudeRulePath, WritesPathsAsPermissionRulesDo) {
    // A rule of nullopt means the path cannot be expressed: network shares, brackets, parentheses,
    // stars, relative paths, the empty path and the bare root. Otherwise trailing slashes go and a
    // drive becomes a lower-case first folder, so C:\Users turns into /c/Users.
    struct Case {
        const char* path;
        std::optional<std::string> rule;
    } cases[] = {
        {"/home/u/.local/share/Tallowbrook", "/home/u/.local/share/Tallowbrook"},
        {"/home/u/data//", "/home/u/data"},
        {"C:\\Users\\user\\AppData\\Roaming\\Tallowbrook", "/c/Users/user/AppData/Roaming/Tallowbrook"},
        {"\\\\?\\D:\\long\\path", "/d/long/path"},
        {"\\\\server\\share\\x", std::nullopt},
        {"//server/share", std::nullopt},
        {"/home/a(b)/x", std::nullopt},
        {"/home/a[1]/x", std::nullopt},
        {"/home/*/x", std::nullopt},
        {"relative/data", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(claude_rule_path(c.path), c.rule) << c.path;
    // The rule puts one more slash before the absolute path, hence the two in //d.
    EXPECT_EQ(photo_read_rule("/d"), "Read(//d/phone-photos/**)");
    EXPECT_EQ(photo_read_rule("rel"), std::nullopt);
}

TEST(SessionHooksWrite, NoRuleMeansNoPermissionsKey) {
    TempDir folder;
    auto written = write_session_hooks(folder.path(), "/opt/tallowbrook", std::nullopt, std::nullopt);
    ASSERT_TRUE(written.has_value());
    std::string text = read_text(*written);
    Json root = json_parse(text).value();
    // The single key is hooks; without a rule the permissions key is left out rather than written
    // empty.
    EXPECT_EQ(root.size(), 1u);
    EXPECT_EQ(
        json_dump(root["hooks"]["PermissionRequest"]),
        R"([{"hooks":[{"type":"command","command":"'/opt/tallowbrook' --hook","timeout":5}],"matcher":"*"}])");
    EXPECT_TRUE(text.ends_with("}"));

    // A file stands where the folder should be, so the write has to report an error.
    write_text(folder / "blocker", "");
    auto failed = write_session_hooks(folder / "blocker", "/opt/tallowbrook", std::nullopt, std::nullopt);
    ASSERT_FALSE(failed.has_value());
}

} // namespace
