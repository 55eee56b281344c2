#pragma once

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "sessions/hook_endpoint.hpp"
#include "snapshot_fixture.hpp"
#include "support/driver.hpp"
#include "support/http.hpp"
#include "support/temp.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// Two repositories, a plain folder and the real program, with hook events sent through the real
// `--hook` client under one console's tab.
inline const std::string tab = "tab-0123456789";

// One path of a table of put-back cases, done twice in a row.
struct PutBackCase {
    std::string path;
    std::string first;  // the reason it is left alone, "" when it is put back
    std::string second; // the same, the second time
    std::string link;   // the target of the link then at the path, "" for none
};
using PutBackRound = std::string PutBackCase::*;
inline const PutBackRound put_back_rounds[] = {&PutBackCase::first, &PutBackCase::second};

// The answer the round of the table gives, its paths in the table's order.
inline std::string put_back_answer(const std::vector<PutBackCase>& cases, PutBackRound round) {
    Json want = {{"reverted", Json::array()}, {"skipped", Json::array()}};
    for (const PutBackCase& c : cases)
        if ((c.*round).empty())
            want["reverted"].push_back(c.path);
        else
            want["skipped"].push_back({c.path, c.*round});
    return json_dump(want);
}

inline void expect_links(const std::filesystem::path& folder, const std::vector<PutBackCase>& cases) {
    for (const PutBackCase& c : cases) {
        std::error_code none;
        EXPECT_EQ(std::filesystem::read_symlink(folder / c.path, none).string(), c.link) << c.path;
    }
}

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

    // The program quits as the application does, after the worker has handled what it was sent: a
    // prompt's hook does not wait, so its snapshot may still be under way when a test ends.
    void TearDown() override {
        if (driver) {
            EXPECT_EQ(driver->finish(), 0);
        }
        SnapshotFixture::TearDown();
    }

    // An edit's hook waits for its turn's snapshot as long as a loaded machine needs, so the tests
    // can read the turn as soon as the hook returns.
    DriverProcess& app() {
        if (!driver) {
            auto env = driver_env();
            env.push_back("TB_TEST_HOOK_EDIT_WAIT_MS=60000");
            driver = std::make_unique<DriverProcess>(env);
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
        Json payload = {{"hook_event_name", event},
                        {"session_id", "s-1"},
                        {"cwd", repo},
                        {"tool_name", name},
                        {"tool_input", {{"file_path", file}}}};
        if (event == "PreToolUse")
            hook_straight(std::move(payload));
        else
            hook(std::move(payload));
    }
    // Straight to the hook server, which answers an editing call once its turn's snapshot is taken:
    // the `--hook` client stops waiting for the answer after 0.7 s, which a loaded machine can pass.
    void hook_straight(Json event) {
        app();
        event["tb_tab"] = tab;
        auto endpoint = endpoint_parse(read_text(data / "endpoint.json"));
        ASSERT_TRUE(endpoint.has_value());
        HttpAnswer answer = raw_request(
            endpoint->port, http_request("POST", "/hook", "X-Tallowbrook-Token: " + endpoint->token + "\r\n",
                                         json_dump(event)));
        EXPECT_EQ(answer.status, 204);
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
        auto text = read_file(data / "turns" / (tab + ".json"), 64 << 20);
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
