#pragma once

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "snapshot_fixture.hpp"
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// Two repositories, a plain folder and the real program, with hook events sent through the real
// `--hook` client under one console's tab.
inline const std::string tab = "tab-0123456789";

class TurnRecording : public SnapshotFixture {
protected:
    std::filesystem::path data = git / "data";
    std::filesystem::path repo = git.script("repo", R"SH(
git init -q
mkdir sub; printf 'one\n' > a.txt; printf 'keep\n' > sub/b.txt
git add -A && git commit -qm base
)SH");
    std::filesystem::path repo2 =
        git.script("repo2", "git init -q\nprintf 'x\\n' > x.txt\ngit add -A && git commit -qm base\n");
    std::filesystem::path plain = git.script("plain", "");
    std::unique_ptr<DriverProcess> driver;

    // The program quits as the application does, after the worker has handled what it was sent: an
    // edit's hook waits at most 0.4 s, so a snapshot may still be under way when a test ends.
    void TearDown() override {
        if (driver) {
            EXPECT_EQ(driver->finish(), 0);
        }
        SnapshotFixture::TearDown();
    }

    DriverProcess& app() {
        if (!driver) {
            driver = std::make_unique<DriverProcess>(driver_env());
            driver->ready();
        }
        return *driver;
    }

    // One hook event through the real client, keyed by the console's tab unless `with_tab` is empty.
    void hook(Json event, const std::string& with_tab = tab) {
        app();
        auto env = driver_env();
        if (!with_tab.empty())
            env.push_back("TALLOWBROOK_TAB=" + with_tab);
        ASSERT_EQ(run_hook_client(json_dump(event), env), 0);
    }
    void prompt(const std::string& text, const std::filesystem::path& cwd) {
        hook(
            {{"hook_event_name", "UserPromptSubmit"}, {"session_id", "s-1"}, {"cwd", cwd}, {"prompt", text}});
    }
    void tool(const std::string& event, const std::string& name, const std::filesystem::path& file) {
        hook({{"hook_event_name", event},
              {"session_id", "s-1"},
              {"cwd", repo},
              {"tool_name", name},
              {"tool_input", {{"file_path", file}}}});
    }
    void stop(const std::string& event = "Stop") {
        hook({{"hook_event_name", event}, {"session_id", "s-1"}, {"cwd", repo}});
    }
    void turn_update() {
        auto event = app().wait_event("turn-update");
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(json_dump(*event), R"({"session":")" + tab + R"("})");
    }

    // A file in the data folder before the application starts; the folder is private as it makes it.
    void seed(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(data);
        std::filesystem::permissions(data, std::filesystem::perms::owner_all);
        write_text(path, text);
    }

    Json turns_file() {
        auto text = read_file(data / "turns" / (tab + ".json"));
        return text ? json_parse(*text).value_or(Json()) : Json();
    }
    std::string log_text() { return join(git.log_lines(), "\n"); }
    bool logged(const std::string& line) { return log_text().find(line) != std::string::npos; }
    void wait_logged(const std::string& line) {
        for (int i = 0; i < 500 && !logged(line); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(logged(line)) << line << "\n" << log_text();
    }
};
