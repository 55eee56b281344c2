// Which session made a commit and which session owns each uncommitted change, from hand-written turn
// files, edits.json and transcripts, through the real command table.
#include "core/json.hpp"
#include "core/time.hpp"
#include "git_sandbox.hpp"
#include "support/driver.hpp"
#include "turns/commit_origin.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;

namespace {

// Builds a turn as it is stored on disk. Id and label both come from the start time, so a test can
// work out the expected answer from that number. Without an end, ended_ms and after are null,
// which marks the turn as still open.
Json turn(const std::string& session, const std::string& repo, uint64_t started,
          std::optional<uint64_t> ended, const std::vector<std::string>& files = {"a.txt"},
          const std::string& kind = "turn") {
    Json list = Json::array();
    for (const auto& path : files)
        list.push_back({{"status", "M"}, {"path", path}});
    return {{"id", std::to_string(started)},
            {"session", session},
            {"repo", repo},
            {"kind", kind},
            {"label", "label of " + std::to_string(started)},
            {"started_ms", started},
            {"ended_ms", ended ? Json(*ended) : Json(nullptr)},
            {"before", "aaaa"},
            {"after", ended ? Json("bbbb") : Json(nullptr)},
            {"files", list},
            {"lazy", false}};
}

// Each test has its own repository with one commit at a known time, plus a home and data folder
// that the driver is pointed to through its environment.
class CommitOrigin : public ::testing::Test {
protected:
    void SetUp() override {
        // Git stores commit times in whole seconds, so the time is chosen in seconds and commit_ms
        // is an exact multiple of 1000. Ten seconds back leaves room for turns and transcripts
        // that come after the commit but not in the future.
        commit_s = now_ms() / 1000 - 10;
        commit_ms = commit_s * 1000;
        // Only the committer date is set, so the author date stays at the present. The expected
        // windows hold only if the code goes by the committer date.
        repo = git.script("work/app", "git init -q\necho one > a.txt\ngit add a.txt\n"
                                      "GIT_COMMITTER_DATE=@" +
                                          std::to_string(commit_s) + " git commit -qm 'Fix the nav'\n");
        hash = git.output(repo, "git rev-parse HEAD");
        fs::create_directories(turns_dir());
    }

    fs::path turns_dir() const { return git / "data" / "turns"; }
    fs::path project_dir(const std::string& name) const {
        return git / "home" / ".claude" / "projects" / name;
    }
    // Claude Code names a project's folder after its path with each character that is not a letter
    // or digit turned into a dash: /work/app becomes -work-app.
    std::string project_name() const {
        std::string name = repo.string();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '-';
        return name;
    }

    void write_turns(const std::string& file, const Json& turns) {
        write_text(turns_dir() / file, json_dump(turns));
    }

    // A transcript last written at `modified_ms`.
    fs::path write_transcript(const std::string& folder, const std::string& id, const std::string& text,
                              int64_t modified_ms) {
        fs::path path = project_dir(folder) / (id + ".jsonl");
        write_text(path, text);
        // The file clock may count from another epoch than the system clock, so the time is set as
        // a distance from now instead of being converted.
        fs::last_write_time(path, fs::file_time_type::clock::now() +
                                      std::chrono::milliseconds(modified_ms - now_ms()));
        return path;
    }

    // repo and hash are filled in by SetUp, since both depend on the sandbox.
    GitSandbox git;
    fs::path repo;
    std::string hash;
    uint64_t commit_s = 0;
    uint64_t commit_ms = 0;
};

TEST_F(CommitOrigin, ARecordedTurnOpenAtTheCommitAnswersWithoutTranscripts) {
    DriverProcess driver(git.env());
    // A transcript that would name another session, were it read.
    write_transcript(project_name(), "other", "x [main " + hash.substr(0, 7) + "] Fix the nav\n", commit_ms);
    // A try works in a worktree below the repository, and its turns count as the repository's.
    std::string worktree = repo.string() + "/.claude/worktrees/t1";
    struct Case {
        const char* what;
        Json turn;
        bool counts;
    };
    // A turn is a candidate if it started less than 1 s after the commit time and ended no more
    // than 2 s before it. The first margin follows from whole seconds: a commit made at 10.9 s is
    // stored as 10, so a turn begun at 10.5 s can still have made it. The sibling folder shows
    // that a path that merely starts with the same text is not inside the repository.
    const std::vector<Case> cases = {
        {"open", turn("s1", repo.string(), commit_ms - 60000, std::nullopt), true},
        {"ended 2 s before", turn("s1", repo.string(), commit_ms - 60000, commit_ms - 2000), true},
        {"ended 2.001 s before", turn("s1", repo.string(), commit_ms - 60000, commit_ms - 2001), false},
        {"started 999 ms after", turn("s1", repo.string(), commit_ms + 999, std::nullopt), true},
        {"started 1 s after", turn("s1", repo.string(), commit_ms + 1000, std::nullopt), false},
        {"in a try worktree", turn("s1", worktree, commit_ms - 5, std::nullopt), true},
        {"in a sibling folder", turn("s1", repo.string() + "-2", commit_ms - 5, std::nullopt), false},
        {"a revert", turn("s1", repo.string(), commit_ms - 5, std::nullopt, {"a.txt"}, "revert"), false},
    };
    for (const auto& c : cases) {
        // The same file is overwritten each time, so one turn exists per case. The driver keeps
        // running, so it has to notice the new content.
        write_turns("s1.json", Json::array({c.turn}));
        Json origin = driver.ok("commit_origin", {{"repo", repo.string()}, {"hash", hash}});
        if (c.counts) {
            // With a single candidate the turn answers by itself; had the transcript been used,
            // the session would be "other".
            Json expected = {
                {"session", "s1"}, {"turn", c.turn["id"]}, {"label", c.turn["label"]}, {"how", "turn"}};
            EXPECT_EQ(origin, expected) << c.what;
        } else {
            // No candidate turn: the transcript decides.
            EXPECT_EQ(origin["how"], "transcript") << c.what;
        }
    }
}

TEST_F(CommitOrigin, TranscriptsNameTheSessionOrPickAmongOpenTurns) {
    // A tool result as it stands in a transcript. In the raw string the \n after the title is a
    // backslash and an n, the JSON escape, so the record stays on one line.
    const std::string summary =
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":"[main )" +
        hash.substr(0, 7) +
        R"(] Fix the nav\n 1 file changed"}]}})"
        "\n";
    DriverProcess driver(git.env());
    Json ask = {{"repo", repo.string()}, {"hash", hash}};
    // With neither turns nor transcripts the answer is null and not an error.
    EXPECT_EQ(driver.ok("commit_origin", ask), Json(nullptr));

    // Written more than 2 s before the commit: never read.
    fs::path early = write_transcript(project_name(), "early", summary, commit_ms - 2001);
    EXPECT_EQ(driver.ok("commit_origin", ask), Json(nullptr));
    // Removed so that the next answer can come only from the second transcript.
    fs::remove(early);

    write_transcript(project_name(), "22222222-aaaa", summary, commit_ms + 3000);
    EXPECT_EQ(driver.ok("commit_origin", ask),
              Json({{"session", "22222222-aaaa"}, {"turn", nullptr}, {"label", ""}, {"how", "transcript"}}));

    // Two open turns: the one of the transcript's session wins over the later start.
    write_turns("a.json",
                Json::array({turn("22222222-aaaa", repo.string(), commit_ms - 9000, std::nullopt)}));
    // By start time alone this turn would win, having begun 8 s later than the other. The
    // transcript decides because it shows the commit's own summary line.
    write_turns("b.json",
                Json::array({turn("33333333-bbbb", repo.string(), commit_ms - 1000, std::nullopt)}));
    Json origin = driver.ok("commit_origin", ask);
    EXPECT_EQ(origin["session"], "22222222-aaaa");
    // The answer is the full turn, with its id, and so how is "turn" although the transcript made
    // the choice.
    EXPECT_EQ(origin["turn"], std::to_string(commit_ms - 9000));
    EXPECT_EQ(origin["how"], "turn");
}

TEST_F(CommitOrigin, AToolCallThatCommittedAtTheTimeIsTheFallback) {
    auto stamp = [](int64_t ms) { return utc_rfc3339(ms); };
    // No summary line with the hash appears here, so only the fallback can answer: a git commit
    // call made 3 s before the commit and answered 0.5 s after it. The two records are joined by
    // the id toolu_1.
    std::string text =
        R"({"type":"assistant","timestamp":")" + stamp(commit_ms - 3000) +
        R"(","message":{"content":[{"type":"tool_use","id":"toolu_1","input":{"command":"git add . && git commit -m x"}}]}})"
        "\n"
        R"({"type":"user","timestamp":")" +
        stamp(commit_ms + 500) +
        R"(","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_1"}]}})"
        "\n";
    // A try's project folder below the repository's own.
    write_transcript(project_name() + "--claude-worktrees-t1", "44444444", text, commit_ms + 600);
    DriverProcess driver(git.env());
    EXPECT_EQ(driver.ok("commit_origin", {{"repo", repo.string()}, {"hash", hash}}),
              Json({{"session", "44444444"}, {"turn", nullptr}, {"label", ""}, {"how", "transcript"}}));
}

TEST_F(CommitOrigin, BadHashesFailWithGitsWordsOrBeforeGitRuns) {
    DriverProcess driver(git.env());
    // Git's own message is passed on, so the user sees the name that could not be resolved.
    EXPECT_NE(driver.error("commit_origin", {{"repo", repo.string()}, {"hash", "nosuchcommit"}})
                  .find("nosuchcommit"),
              std::string::npos);
    // Git would take a revision with a leading dash for an option, and --output would create this
    // file. That it does not exist shows the text was refused before git ran.
    fs::path written = git / "written";
    EXPECT_EQ(
        driver.error("commit_origin", {{"repo", repo.string()}, {"hash", "--output=" + written.string()}}),
        "invalid revision \"--output=" + written.string() + "\": a revision may not begin with \"-\"");
    EXPECT_FALSE(fs::exists(written));
}

TEST(CommitTranscripts, GitsSummaryLineIsFoundOnlyInItsBrackets) {
    const std::string id = "abc1234def5678abc1234def5678abc1234def56";
    struct Case {
        std::string text;
        bool shows;
    };
    // The short hash must be the last word in the brackets, follow a space and be a prefix of the
    // full id. So abc1234def matches, while abc1235 differs in its seventh digit and xabc1234 does
    // not start at the hash. The bracket must also open on the same line and not too far back: 170
    // characters of branch name are too many.
    const std::vector<Case> cases = {
        {"[main abc1234] Fix", true},
        {"[feature/x abc1234def] Fix", true},
        {"x [main (root-commit) abc1234] Fix", true},
        {"[main abc1235] Fix", false},
        {"[main abc1234 Fix]", false},
        {"[main abc1234", false},
        {"abc1234] Fix", false},
        {"[main]\n abc1234] x", false},
        {"[main] abc1234] x", false},
        {"[" + std::string(170, 'b') + " abc1234] x", false},
        {"[main xabc1234] Fix", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transcript_shows_commit(c.text, id), c.shows) << c.text;
}

TEST(CommitTranscripts, OnlyGitCommitCallsAnsweredAroundTheCommitCount) {
    const int64_t commit = 1767000000000;
    // The command goes into the JSON unescaped, so the cases must not contain quotes or
    // backslashes.
    auto call = [](const std::string& command, int64_t ms) {
        return R"({"type":"assistant","timestamp":")" + utc_rfc3339(ms) +
               R"(","message":{"content":[{"type":"tool_use","id":"t1","input":{"command":")" + command +
               R"("}}]}})"
               "\n";
    };
    // Answers the call through the id t1; the time of this record is taken as the end of the call.
    auto result = [](int64_t ms) {
        return R"({"type":"user","timestamp":")" + utc_rfc3339(ms) +
               R"(","message":{"content":[{"type":"tool_result","tool_use_id":"t1"}]}})"
               "\n";
    };
    struct Case {
        std::string command;
        int64_t called, answered;
        bool found;
    };
    // The span from call to answer has to touch the commit's second: a call 1000 ms after it is
    // too late and an answer 1001 ms before it too early. Options before the subcommand, a full
    // path to git and a bracket in front are passed over, but in "git log commit" the subcommand
    // is log.
    const std::vector<Case> cases = {
        {"git add . && git commit -m x", commit - 3000, commit + 500, true},
        {"git -C sub commit -m x", commit, commit, true},
        {"git --no-pager commit", commit + 999, commit + 2000, true},
        {"(/usr/bin/git commit -m x)", commit, commit, true},
        {"git log commit", commit, commit, false},
        {"git commit -m x", commit + 1000, commit + 2000, false},
        {"git commit -m x", commit - 9000, commit - 1001, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_commit_turn(call(c.command, c.called) + result(c.answered), commit), c.found)
            << c.command;
}

TEST_F(CommitOrigin, WorkOwnersJoinTurnsAndEdits) {
    // Ten minutes back, so that all the offsets below lie in the past.
    const uint64_t t = now_ms() - 600000;
    std::string key = repo.string();
    write_turns("s1.json", Json::array({turn("s1", key, t, t + 100, {"a.txt", "b.txt", "c.txt"}),
                                        turn("s1", key, t + 200, std::nullopt, {"d.txt"})}));
    // Only the first of these can own a file here. The revert is no work of the session, and the
    // worktree's turn changed the c.txt of the worktree, not the repository's.
    write_turns("s2.json",
                Json::array({turn("s2", key, t + 300, t + 400, {"a.txt"}),
                             turn("s2", key, t + 500, t + 900, {"b.txt"}, "revert"),
                             turn("s2", key + "/.claude/worktrees/t1", t + 500, t + 900, {"c.txt"})}));
    // Edits are keyed by absolute path and know only a session and a time, so a row that comes
    // from an edit has no turn and no label.
    Json edits = {{key + "/b.txt", {{"session", "s3"}, {"ms", t - 50}}},
                  {key + "/c.txt", {{"session", "s4"}, {"ms", t + 150}}},
                  {key + "/e.txt", {{"session", "s5"}, {"ms", t + 60}}}};
    write_text(git / "data" / "edits.json", json_dump(edits));
    DriverProcess driver(git.env());
    auto row = [](const std::string& path, const std::string& session, const std::string& turn_id,
                  const std::string& label, uint64_t ms, uint64_t started) {
        return Json{{"path", path},   {"session", session}, {"turn", turn_id},
                    {"label", label}, {"ms", ms},           {"started_ms", started}};
    };
    // The paths are given out of order and come back sorted. The last two belong to nobody and get
    // no row: a.txt matches neither a path with a backslash nor another case.
    Json owners = driver.ok(
        "work_owners",
        {{"repo", key}, {"paths", {"e.txt", "d.txt", "c.txt", "b.txt", "a.txt", "src\\a.txt", "A.txt"}}});
    auto label = [](uint64_t ms) { return "label of " + std::to_string(ms); };
    // For a.txt the later turn wins, s2 ending at t + 400 against s1 at t + 100. The open turn of
    // d.txt has no end, so its start serves as ms. For e.txt both times are the edit's.
    Json expected = Json::array({
        row("a.txt", "s2", std::to_string(t + 300), label(t + 300), t + 400, t + 300),
        row("b.txt", "s1", std::to_string(t), label(t), t + 100, t), // its edit is older than the turn
        row("c.txt", "s4", "", "", t + 150, t + 150),                // the edit came after the turn began
        row("d.txt", "s1", std::to_string(t + 200), label(t + 200), t + 200, t + 200),
        row("e.txt", "s5", "", "", t + 60, t + 60),
    });
    EXPECT_EQ(owners, expected);
    // Asking about no paths gives an empty list, not null and not every owner.
    EXPECT_EQ(driver.ok("work_owners", {{"repo", key}, {"paths", Json::array()}}), Json::array());
}

} // namespace
