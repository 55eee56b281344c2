// What a run asks of Claude Code: the argument list from a job's permissions, budget and model, and
// the fire time and trigger a scheduler pass serves.
#include "core/time.hpp"
#include "jobs/cron.hpp"
#include "jobs/run_args.hpp"
#include "jobs/scheduler.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using Args = std::vector<std::string>;

// The arguments between the system prompt and "--".
Args options_of(const Job& job) {
    // The list needs at least seven entries: four fixed arguments, the system prompt, "--" and the
    // prompt. The returned slice starts at index 5, so the system prompt at index 4 is not
    // compared here.
    Args args = job_claude_args(job, "the prompt");
    EXPECT_EQ(Args(args.begin(), args.begin() + 4),
              (Args{"-p", "--output-format", "json", "--append-system-prompt"}));
    EXPECT_EQ(Args(args.end() - 2, args.end()), (Args{"--", "the prompt"}));
    return Args(args.begin() + 5, args.end() - 2);
}

} // namespace

TEST(RunArgs, PermissionsBudgetAndModelBecomeOptions) {
    // Starts from default permissions and lets the case set just the fields it is about, so a row
    // built this way does not depend on the order of the fields in Permissions.
    auto allowing = [](auto change) {
        Permissions permissions;
        change(permissions);
        return permissions;
    };
    // Blank commands, an empty model and a budget of 0 add no option, and commands are trimmed: "
    // curl * " becomes Bash(curl *). Full auto replaces the tool list, even with read and edit
    // set. A judge's commands collapse to one Bash in --tools, while --allowedTools keeps each
    // pattern; with no permissions --tools still appears, with an empty value. Full auto drops
    // --restricted for a judge too.
    struct Case {
        const char* what;
        Permissions permissions;
        std::optional<std::string> model;
        std::optional<double> max_cost;
        Args options;
        // Last and with a default, so that rows for ordinary jobs can leave it out.
        std::optional<std::string> kind = std::nullopt;
    } cases[] = {
        {"nothing allowed", {}, std::nullopt, std::nullopt, {}},
        {"blank commands only",
         allowing([](Permissions& p) {
             p.commands = {"  ", ""};
         }),
         "",
         0.0,
         {}},
        {"full auto wins",
         allowing([](Permissions& p) { p.read = p.edit = p.full_auto = true; }),
         std::nullopt,
         std::nullopt,
         {"--permission-mode", "auto"}},
        {"every permission",
         {true, true, true, true, {" curl * "}, false},
         "opus",
         0.5,
         {"--model", "opus", "--max-budget-usd", "0.50", "--allowedTools",
          "Read,Glob,Grep,WebSearch,WebFetch,Edit,Write,Bash(curl *)"}},
        {"budget in cents",
         allowing([](Permissions& p) { p.web_fetch = true; }),
         std::nullopt,
         5.0,
         {"--max-budget-usd", "5.00", "--allowedTools", "WebFetch"}},
        // No settings file may add to a judge's tools, and it is offered no other.
        {"a judge",
         {true, false, false, false, {"git diff a b", "git status *"}, false},
         std::nullopt,
         std::nullopt,
         {"--restricted", "--tools", "Read,Glob,Grep,Bash", "--allowedTools",
          "Read,Glob,Grep,Bash(git diff a b),Bash(git status *)"},
         "judge"},
        {"a judge allowed nothing", {}, std::nullopt, std::nullopt, {"--restricted", "--tools", ""}, "judge"},
        {"a judge in full auto",
         allowing([](Permissions& p) { p.full_auto = true; }),
         std::nullopt,
         std::nullopt,
         {"--permission-mode", "auto"},
         "judge"},
        {"a review job",
         {true, false, false, false, {}, false},
         std::nullopt,
         std::nullopt,
         {"--allowedTools", "Read,Glob,Grep"},
         "review"},
    };
    for (const auto& c : cases) {
        // A fresh job for each row, so that no option carries over from the row before.
        Job job;
        job.name = "Nightly";
        job.permissions = c.permissions;
        job.model = c.model;
        job.max_cost = c.max_cost;
        job.kind = c.kind;
        EXPECT_EQ(options_of(job), c.options) << c.what;
    }
}

TEST(RunArgs, TheSystemPromptNamesTheJob) {
    // The wording around the job's name is checked at both ends. The closing STATUS line matters
    // most: derive_run_outcome looks for a line of that form in the reply.
    std::string text = unattended_system_prompt("Weekly numbers");
    EXPECT_TRUE(text.starts_with(
        "You are running UNATTENDED as the scheduled job \"Weekly numbers\" for Tallowbrook."));
    EXPECT_TRUE(text.ends_with("\"STATUS: attention - <what needs the owner's attention>\"."));
    EXPECT_NE(text.find("{\"type\":\"bar\",\"title\":\"Views per day\""), std::string::npos);
}

TEST(RunArgs, TheEnvironmentLosesClaudesSessionVariablesAndGainsTheSecretsInOrder) {
    // CLAUDECODE and names starting with CLAUDE_ are dropped, and case counts, so claude_pid
    // stays. A secret whose name is already set replaces that entry in place, which puts TOKEN
    // before the run variable; a new one goes to the end. The value "a=b" keeps its own equals
    // sign.
    Args env = job_environment({"PATH=/bin", "CLAUDECODE=1", "CLAUDE_PID=7", "claude_pid=kept", "TOKEN=old"},
                               "TALLOWBROOK_JOB_RUN=j/1", {{"TOKEN", "new"}, {"OTHER", "a=b"}});
    EXPECT_EQ(env,
              (Args{"PATH=/bin", "claude_pid=kept", "TOKEN=new", "TALLOWBROOK_JOB_RUN=j/1", "OTHER=a=b"}));
}

TEST(Scheduler, TheLatestMissedFireTimeIsServedOnceWithItsTrigger) {
    // The expected times are in UTC, so the process must be in that zone for "0 9 * * *" to mean
    // 09:00Z. tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    auto at = [](const char* text) { return *rfc3339_ms(text); };
    // A time 10 or 60 seconds late is still "schedule", while 150 seconds late is "catch-up". The
    // lateness counts from the fire time served, not from the oldest one missed: handled on 1 May
    // and seen on 4 May at 09:01, four fire times have passed, and the last is served as
    // "schedule". A last_handled equal to the fire time, or later than now, leaves nothing due.
    struct Case {
        const char* cron;
        const char* last_handled;
        const char* now;
        const char* fire; // nullptr: not due
        const char* trigger;
    } cases[] = {
        {"0 9 * * *", "2026-05-04T08:00:00Z", "2026-05-04T11:00:10Z", "2026-05-04T09:00:00Z", "catch-up"},
        {"0 9 * * *", "2026-05-04T08:59:50Z", "2026-05-04T09:00:10Z", "2026-05-04T09:00:00Z", "schedule"},
        {"0 9 * * *", "2026-05-04T08:59:50Z", "2026-05-04T09:02:30Z", "2026-05-04T09:00:00Z", "catch-up"},
        {"0 9 * * *", "2026-05-01T08:00:00Z", "2026-05-04T09:01:00Z", "2026-05-04T09:00:00Z", "schedule"},
        {"* * * * *", "2026-05-01T00:00:00Z", "2026-05-04T12:00:30Z", "2026-05-04T12:00:00Z", "schedule"},
        {"0 9 * * *", "2026-05-04T09:00:00Z", "2026-05-04T11:00:00Z", nullptr, nullptr},
        {"0 9 * * *", "2026-06-01T00:00:00Z", "2026-05-04T11:00:00Z", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto due = due_run(parse_cron(c.cron).value(), static_cast<uint64_t>(at(c.last_handled)), at(c.now));
        if (!c.fire) {
            EXPECT_FALSE(due) << c.cron << " " << c.now;
            continue;
        }
        // Fatal, unlike the checks around it, because the next lines read through the optional.
        ASSERT_TRUE(due) << c.cron << " " << c.now;
        EXPECT_EQ(due->fire_ms, at(c.fire)) << c.now;
        EXPECT_EQ(due->trigger, c.trigger) << c.now;
    }
    // Handled in 1970: one pass steps at most 100,001 fire times and is still far from the present.
    auto far = due_run(parse_cron("* * * * *").value(), 0, at("2026-05-04T12:00:30Z"));
    ASSERT_TRUE(far);
    // The first fire time after 0 is minute 1, at 60,000 ms, so the 100,001st is at 6,000,060,000
    // ms, about 69 days into 1970. The product does not fit 32 bits, hence the int64_t.
    EXPECT_EQ(far->fire_ms, int64_t{100001} * 60000);
    EXPECT_EQ(far->trigger, "catch-up");
}
