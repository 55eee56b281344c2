// Deleting a past session: to the trash through the real program, refused while its console runs.
#include "records.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Runs the real driver process against a throwaway home and checks on disk and in the log what
// `session_delete` moved, kept or refused. SetUp writes the transcripts before any driver exists.
// Each test then calls `start` itself, since the trash location it passes decides whether deleting
// can work. HOME, the data folder and the trash all lie under `home`, so the user's own sessions
// stay out of reach. TearDown ends the driver and expects exit code 0.
class SessionDelete : public ::testing::Test {
protected:
    TempDir home;
    fs::path projects = home / ".claude" / "projects";
    fs::path data = home / "data";
    fs::path trash = home / "share" / "Trash";
    std::unique_ptr<DriverProcess> driver;

    // Call it once per test: `create_symlink` throws when the link is already there. The link's
    // folder leads PATH, so `claude` resolves to the fixture before an installed one.
    void start(const std::string& data_home) {
        fs::create_directories(home / "bin");
        fs::create_symlink(source_dir() / "tests" / "fixtures" / "fake-claude", home / "bin" / "claude");
        driver = std::make_unique<DriverProcess>(std::vector<std::string>{
            "HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + data.string(),
            "XDG_DATA_HOME=" + data_home, "PATH=" + (home / "bin").string() + ":/usr/bin:/bin", "TERM=dumb"});
        driver->ready();
    }
    void SetUp() override {
        // One session has a side folder next to its transcript and `solo` has none, which is why
        // deleting them answers 2 and 1.
        write_text(projects / "-p" / "0123456789ab.jsonl", records::lines({records::user("hi")}));
        write_text(projects / "-p" / "0123456789ab" / "subagents" / "agent-1.jsonl", "{}\n");
        write_text(projects / "-p" / "solo.jsonl", "{}\n");
    }
    void TearDown() override {
        if (driver) {
            EXPECT_EQ(driver->finish(), 0);
        }
    }
    std::string log() { return read_text(data / "logs" / "tallowbrook.log"); }
};

TEST_F(SessionDelete, MovesTranscriptAndSideFolderToTheTrash) {
    start((home / "share").string());
    write_text(data / "turns" / "0123456789ab.json", "[]");
    // The answer counts what went to the trash: the transcript and its side folder. The turn file
    // disappears too but is not counted.
    EXPECT_EQ(driver->ok("session_delete", {{"session", "0123456789ab"}}), 2);
    EXPECT_FALSE(fs::exists(projects / "-p" / "0123456789ab.jsonl"));
    EXPECT_FALSE(fs::exists(projects / "-p" / "0123456789ab"));
    EXPECT_TRUE(fs::is_regular_file(trash / "files" / "0123456789ab.jsonl"));
    EXPECT_TRUE(fs::is_regular_file(trash / "files" / "0123456789ab" / "subagents" / "agent-1.jsonl"));
    EXPECT_TRUE(fs::is_regular_file(trash / "info" / "0123456789ab.jsonl.trashinfo"));
    EXPECT_TRUE(fs::is_regular_file(trash / "info" / "0123456789ab.trashinfo"));
    EXPECT_FALSE(fs::exists(data / "turns" / "0123456789ab.json"));
    // The log shortens the id to its first eight characters; `solo` is shorter and appears whole.
    EXPECT_NE(log().find("INFO  session 01234567 deleted: 2 item(s) to the trash"), std::string::npos);

    EXPECT_EQ(driver->ok("session_delete", {{"session", "solo"}}), 1);
    EXPECT_EQ(driver->ok("session_delete", {{"session", "solo"}}), 0); // already gone
    EXPECT_NE(log().find("INFO  session solo deleted: 0 item(s) to the trash"), std::string::npos);
}

TEST_F(SessionDelete, AnIdOutsideTheRuleRemovesNoTurnFile) {
    start((home / "share").string());
    write_text(data / "turns" / "abc.json", "[]");
    // Dropping the dot from `ab.c` would give `abc`, so the surviving abc.json shows that the id
    // is not bent into a usable file name.
    EXPECT_EQ(driver->ok("session_delete", {{"session", "ab.c"}}), 0);
    EXPECT_TRUE(fs::exists(data / "turns" / "abc.json"));
    EXPECT_NE(log().find("INFO  session ab.c deleted: 0 item(s) to the trash"), std::string::npos);
}

TEST_F(SessionDelete, RefusedWhileAConsoleRunsTheSession) {
    start((home / "share").string());
    fs::create_directories(home / "proj");
    Json spawned = driver->call("session_spawn", {{"id", "solo"},
                                                  {"cwd", (home / "proj").string()},
                                                  {"args", Json::array()},
                                                  {"cols", 80},
                                                  {"rows", 24}});
    // Without a running console the refusal below could not be tested, so a failed spawn stops
    // here.
    ASSERT_TRUE(spawned["ok"].get<bool>()) << spawned.dump();
    EXPECT_EQ(driver->error("session_delete", {{"session", "solo"}}),
              "the session is still running here - it has to be closed first");
    EXPECT_TRUE(fs::exists(projects / "-p" / "solo.jsonl"));
    driver->ok("session_kill", {{"id", "solo"}});
    // The kill call can return before the console has ended; the event shows that it really has
    // before TearDown finishes the driver.
    ASSERT_TRUE(driver->wait_event("pty-exit"));
}

TEST_F(SessionDelete, WithoutATrashNothingIsDeleted) {
    // A plain file in place of the data home means no trash folder can be made beneath it.
    write_text(home / "not-a-folder", "");
    start((home / "not-a-folder").string());
    std::string error = driver->error("session_delete", {{"session", "0123456789ab"}});
    EXPECT_EQ(error.rfind("the files could not be moved to the trash: ", 0), 0u) << error;
    EXPECT_TRUE(fs::exists(projects / "-p" / "0123456789ab.jsonl"));
    EXPECT_TRUE(fs::exists(projects / "-p" / "0123456789ab"));
    EXPECT_EQ(log().find("deleted:"), std::string::npos);
}

} // namespace
