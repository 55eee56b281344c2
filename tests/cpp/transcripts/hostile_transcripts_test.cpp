// Files named *.jsonl that Claude Code never wrote: any session's Claude can make a FIFO or a link to
// /dev/zero among the transcripts. Every reader passes it over and answers at once.
#include "records.hpp"
#include "support/driver.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace records;
using namespace std::chrono_literals;

namespace {

TEST(HostileTranscripts, AFifoOrALinkToADeviceIsPassedOverByEveryReader) {
    for (bool fifo : {true, false}) {
        const char* kind = fifo ? "FIFO" : "link to /dev/zero";
        TempDir home;
        fs::path project = home / ".claude" / "projects" / "-home-u-app";
        Json read = tool_use("t1", "Read", {{"file_path", "/home/u/app/src/needle.txt"}});
        write_text(project / "good.jsonl", lines({user("find the needle", "/home/u/app"),
                                                  calls(Json::array({read}), "2025-01-01T00:00:00Z")}));
        fs::path bad = project / "bad.jsonl";
        if (fifo)
            ASSERT_EQ(::mkfifo(bad.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", bad);
        DriverProcess driver(
            {"HOME=" + home.path().string(), "TALLOWBROOK_DATA_DIR=" + (home / "data").string()});
        driver.ready();
        // More calls than the command pool has threads, and then one that needs a thread of its own.
        for (int i = 0; i < 8; ++i)
            driver.post("past_sessions");
        EXPECT_TRUE(driver.call("app_info", Json::object(), 10s).value("ok", false)) << kind;
        for (const auto& [command, args] : {std::pair<const char*, Json>{"past_sessions", Json::object()},
                                            {"transcript_search", {{"query", "needle"}}},
                                            {"sessions_touching", {{"query", "src/needle.txt"}}}}) {
            Json answer = driver.call(command, args, 10s);
            ASSERT_TRUE(answer.value("ok", false)) << kind << " " << command << ": " << answer.dump();
            ASSERT_EQ(answer["result"].size(), 1u) << kind << " " << command << ": " << answer.dump();
            EXPECT_EQ(answer["result"][0]["id"], "good") << kind << " " << command;
        }
        EXPECT_EQ(driver.finish(), 0) << kind;
    }
}

} // namespace
