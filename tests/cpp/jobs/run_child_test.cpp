// What a job's child leaves of its output when it prints far more than is kept.
#include "core/process.hpp"
#include "jobs/run_child.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(JobChild, AFloodKeepsItsStartAndItsEndWithTheResultLine) {
    TempDir folder;
    struct Case {
        const char* what;
        // The first script writes 50,000,000 bytes to standard output before the result line. The
        // second never ends by itself, and its first yes runs in the background, so stopping the
        // shell alone would leave a writer on the pipe.
        std::string script;
        bool timed_out;
        std::string_view ends_with;
    } cases[] = {
        {"a flood, then the result", "yes | head -c 50000000; yes e | head -c 30000000 >&2; echo '{\"r\":1}'",
         false, "y\n{\"r\":1}\n"},
        {"no end before the limit", "yes & yes e >&2", true, "y\n"},
    };
    for (const auto& c : cases) {
        JobChild child;
        child.program = "/bin/sh";
        child.args = {"-c", c.script};
        child.cwd = folder.path().string();
        child.env = current_environment();
        child.limit = 1500ms;
        auto output = run_job_child(child);
        ASSERT_TRUE(output) << c.what << ": " << output.error();
        EXPECT_EQ(output->timed_out, c.timed_out) << c.what;
        // Under 2 MiB of standard output and under 128 KiB of standard error may be kept. Of the
        // first script's 50,000,000 bytes, more than 47 million must therefore be counted as left
        // out, well above the 10 MiB asked for below.
        EXPECT_LT(output->stdout_text.size(), 2u << 20) << c.what;
        EXPECT_LT(output->stderr_text.size(), 128u << 10) << c.what;
        EXPECT_GT(output->stdout_left_out, 10u << 20) << c.what;
        EXPECT_TRUE(output->stdout_text.starts_with("y\ny\n")) << c.what;
        EXPECT_TRUE(output->stdout_text.ends_with(c.ends_with)) << c.what;
        EXPECT_NE(output->stdout_text.find(" bytes of output left out …]\n"), std::string::npos) << c.what;
        EXPECT_TRUE(output->stderr_text.starts_with("e\ne\n")) << c.what;
    }
}
