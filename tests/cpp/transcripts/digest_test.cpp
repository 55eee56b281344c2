// The session digest's pass over a transcript tail, its text helpers and its background shells.
#include "core/json.hpp"
#include "digest_lines.hpp"
#include "support/temp.hpp"
#include "transcripts/digest.hpp"
#include "transcripts/digest_text.hpp"
#include "transcripts/shell_cache.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using digest_lines::digest_of;

namespace {

// Checks how background shells are pieced together from a transcript, how much of a long file is
// read, and how text is clipped. A shell needs a call and a result that gives a task id; notices
// and kill calls later in the file then change its status by that id. The helpers here build those
// lines with their own clock, and just `digest_of` is borrowed from the shared ones. The last test
// goes through `session_digest`, which finds the file under HOME and fills the shell cache.
std::string stamp(int second) {
    return "2026-01-02T03:04:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + ".000Z";
}
// The constant is 03:04:00 UTC, the start of `stamp`'s minute. That minute is fixed, so seconds
// must stay within 0 to 59.
uint64_t ms(int second) { return 1767323040000ull + static_cast<uint64_t>(second) * 1000; }

std::string bash_call(const std::string& id, const std::string& command, int second,
                      const std::string& name = "Bash") {
    Json input = {{"command", command}, {"description", "Run " + command}, {"run_in_background", true}};
    Json part = {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
    return json_dump(
        {{"type", "assistant"}, {"timestamp", stamp(second)}, {"message", {{"content", {part}}}}});
}

// The task id appears in the text and in `toolUseResult`; an empty `task` leaves out the latter,
// which makes the call a foreground one. The output path is followed by a full stop and another
// word, so the reader has to end the path correctly.
std::string bash_result(const std::string& call, const std::string& task, int second,
                        bool with_output = true) {
    std::string text = "Command running in background with ID: " + task + ".";
    if (with_output)
        text += " Output is being written to: /tmp/t/tasks/" + task + ".output. Later.";
    Json part = {{"type", "tool_result"}, {"tool_use_id", call}, {"content", text}};
    Json record = {{"type", "user"}, {"timestamp", stamp(second)}, {"message", {{"content", {part}}}}};
    if (!task.empty())
        record["toolUseResult"] = {{"backgroundTaskId", task}};
    return json_dump(record);
}

// The same notice text can arrive in two places: as the top-level content of a queue record, or as
// a text part in a user message.
std::string notice(const std::vector<std::string>& tasks, const std::string& status,
                   const std::string& summary, int second, const std::string& type = "queue-operation") {
    std::string text = "<task-notification>\n";
    for (const auto& task : tasks)
        text += "<task-id>" + task + "</task-id>\n";
    text += "<status>" + status + "</status>\n<summary>" + summary + "</summary>\n</task-notification>";
    if (type == "queue-operation")
        return json_dump({{"type", type}, {"timestamp", stamp(second)}, {"content", text}});
    return json_dump({{"type", "user"},
                      {"timestamp", stamp(second)},
                      {"message", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}}});
}

// The input is left to the caller because the shell's id may stand under `shell_id` or `task_id`.
std::string kill_call(const Json& input, int second) {
    Json part = {{"type", "tool_use"}, {"id", "k"}, {"name", "KillShell"}, {"input", input}};
    return json_dump(
        {{"type", "assistant"}, {"timestamp", stamp(second)}, {"message", {{"content", {part}}}}});
}

} // namespace

TEST(DigestShells, BackgroundCallsBecomeShellsWithTheirOutputFiles) {
    auto digest = digest_of({
        bash_call("c1", "  npm run dev  ", 1),
        bash_result("c1", "b7k2", 2),
        bash_call("c2", "ls", 3), // in the foreground: no task id in its result
        bash_result("c2", "", 4),
        bash_call("c3", "x", 5),
        bash_result("c3", "b-7", 6), // not a task id
        bash_call("c4", "y", 7, "PowerShell"),
        bash_result("c4", "q1", 8, false),
        bash_call("c5", "z", 9),
        bash_result("c5", "b7k2", 10), // the same task again
        "not json",
    });
    // Of five calls two shells remain: c2 has no task id, c3's has a hyphen, and c5 repeats b7k2,
    // for which the first call's command is kept.
    ASSERT_EQ(digest.shells.size(), 2u);
    const BackgroundShell& first = digest.shells[1];
    // The start is the result's time, second 2, not the call's. Trimming touches just the ends, so
    // the description keeps three spaces inside: one after "Run" and two from the command.
    EXPECT_EQ(json_dump(background_shell_to_json(first)),
              json_dump({{"id", "b7k2"},
                         {"tool", "Bash"},
                         {"command", "npm run dev"},
                         {"description", "Run   npm run dev"},
                         {"status", "running"},
                         {"note", ""},
                         {"started_ms", ms(2)},
                         {"ended_ms", 0},
                         {"output", "/tmp/t/tasks/b7k2.output"}}));
    EXPECT_EQ(digest.shells[0].id, "q1");
    EXPECT_EQ(digest.shells[0].tool, "PowerShell");
    // A result that names no output file still makes a shell, with an empty path.
    EXPECT_EQ(digest.shells[0].output, "");
}

TEST(DigestShells, NoticesGiveStatusAndNote) {
    struct Case {
        std::string status;
        std::string summary;
        std::string want_status;
        std::string want_note;
    } cases[] = {
        {"completed", "Background command \"x\" completed (exit code 0)", "completed", "exit code 0"},
        {"failed", "it failed with exit code -1", "failed", "exit code -1"},
        {"killed", "killed: low on memory", "killed", "stopped by Claude: the computer was low on memory"},
        {"killed", "killed", "killed", "stopped"},
        {"stopped", "", "stopped", "ended with an earlier run of Claude"},
        {"completed", "done", "completed", ""},
        {"running", "exit code 3", "running", ""},
    };
    for (const Case& c : cases) {
        // Both ways a notice can arrive have to give the same shell.
        for (const char* type : {"queue-operation", "user"}) {
            auto digest = digest_of({bash_call("c1", "x", 1), bash_result("c1", "t1", 2),
                                     notice({"t1"}, c.status, c.summary, 5, type)});
            ASSERT_EQ(digest.shells.size(), 1u);
            EXPECT_EQ(digest.shells[0].status, c.want_status) << c.status << " " << type;
            EXPECT_EQ(digest.shells[0].note, c.want_note) << c.summary;
            EXPECT_EQ(digest.shells[0].ended_ms, c.want_status == "running" ? 0 : ms(5));
        }
    }
}

TEST(DigestShells, KillCallsAndNoticesInTheirOrder) {
    std::vector<std::string> two = {bash_call("c1", "a", 1), bash_result("c1", "t1", 2),
                                    bash_call("c2", "b", 3), bash_result("c2", "t2", 4)};
    auto one_notice = two;
    one_notice.push_back(notice({"t1", "t2", "bad_id"}, "completed", "", 6));
    // The loop holds on to a member of the temporary digest, which keeps the whole digest alive
    // until the loop ends.
    for (const auto& shell : digest_of(one_notice).shells)
        EXPECT_EQ(shell.status, "completed") << shell.id;

    auto killed = two;
    killed.push_back(kill_call({{"shell_id", "t1"}}, 7));
    auto digest = digest_of(killed);
    // Newest first puts t1, the older shell, at index 1.
    EXPECT_EQ(digest.shells[1].status, "killed");
    EXPECT_EQ(digest.shells[1].note, "stopped by Claude");
    EXPECT_EQ(digest.shells[1].ended_ms, ms(7));

    killed.push_back(notice({"t1"}, "completed", "exit code 0", 9));
    EXPECT_EQ(digest_of(killed).shells[1].note, "exit code 0") << "a later notice replaces the kill";

    auto noticed_first = two;
    noticed_first.push_back(notice({"t1"}, "failed", "exit code 2", 8));
    // The call names both shells. It is taken to mean t1, which its notice has already finished,
    // so nothing changes there, and t2 is never reached.
    noticed_first.push_back(kill_call({{"task_id", "t1"}, {"shell_id", "t2"}}, 9));
    digest = digest_of(noticed_first);
    EXPECT_EQ(digest.shells[1].note, "exit code 2") << "an earlier notice stays";
    EXPECT_EQ(digest.shells[0].status, "running") << "task_id comes before shell_id";
}

TEST(DigestShells, TheNewestThirtyFirstAndSideChainsLeftOut) {
    std::vector<std::string> lines;
    for (int i = 0; i < 31; ++i) {
        lines.push_back(bash_call("c" + std::to_string(i), "cmd", 1));
        lines.push_back(bash_result("c" + std::to_string(i), "t" + std::to_string(i), 2));
    }
    // The copy differs from an ordinary result in its flag alone, and its call below is on the
    // main chain. Were the flag ignored, "side" would be the newest shell.
    Json side = json_parse(bash_result("c0", "side", 3)).value();
    side["isSidechain"] = true;
    lines.push_back(bash_call("c0", "cmd", 1));
    lines.push_back(json_dump(side));
    auto digest = digest_of(lines);
    ASSERT_EQ(digest.shells.size(), 30u);
    EXPECT_EQ(digest.shells.front().id, "t30");
    // Of t0 to t30 the oldest, t0, is dropped to keep 30.
    EXPECT_EQ(digest.shells.back().id, "t1");
}

TEST(DigestTail, ALongTranscriptIsReadFromItsLast24MiBWithoutTheCutLine) {
    TempDir dir;
    fs::path path = dir / "big.jsonl";
    {
        // The inner block closes the file, so everything is written out before it is read back.
        std::ofstream out(path, std::ios::binary);
        // Lines of about 1 KB fill 30 MiB, more than the 24 MiB read. This pushes the first shell
        // out of the tail and leaves the last one in.
        std::string filler = json_dump({{"type", "system"}, {"pad", std::string(1000, 'x')}}) + "\n";
        out << bash_call("old", "early", 1) << "\n" << bash_result("old", "early1", 2) << "\n";
        for (size_t written = 0; written < 30u * 1024 * 1024; written += filler.size())
            out << filler;
        out << bash_call("new", "late", 3) << "\n" << bash_result("new", "late1", 4) << "\n";
    }
    std::string tail = transcript_tail_text(path);
    EXPECT_LE(tail.size(), 24u * 1024 * 1024);
    EXPECT_EQ(tail.substr(0, 16), R"({"type":"system")") << "starts on a whole line";
    auto digest = digest_transcript(path);
    ASSERT_EQ(digest.shells.size(), 1u);
    EXPECT_EQ(digest.shells[0].id, "late1");
    // A missing file reads as empty text, not as an error.
    EXPECT_EQ(transcript_tail_text(dir / "missing"), "");

    // The cut line runs on for a MiB past the start; without any line end the tail is empty.
    std::string last = bash_call("end", "ls", 5) + "\n";
    write_text(dir / "one-long-line.jsonl", std::string(25u << 20, 'x') + "\n" + last);
    EXPECT_EQ(transcript_tail_text(dir / "one-long-line.jsonl"), last);
    write_text(dir / "no-line-end.jsonl", std::string(25u << 20, 'x'));
    EXPECT_EQ(transcript_tail_text(dir / "no-line-end.jsonl"), "");
}

TEST(DigestText, ClipsMessageTextsAndTaggedSections) {
    // `text_clip` takes the first line that is not blank, trimmed. The limit includes the
    // ellipsis: 200 letters at 160 give 159 and the mark.
    EXPECT_EQ(text_clip("\n  \r\n  first line \nsecond", 160), "first line");
    EXPECT_EQ(text_clip(std::string(200, 'a'), 160), std::string(159, 'a') + "…");
    EXPECT_EQ(text_clip(" \n ", 10), "");
    // The limit counts characters, not bytes: é takes two bytes but one place, so é, b, b and the
    // ellipsis make 4. Unlike `text_clip`, this one keeps inner line ends.
    EXPECT_EQ(whole_text_clip("  é" + std::string(5, 'b') + " ", 4), "ébb…");
    EXPECT_EQ(whole_text_clip(" a\nb ", 4), "a\nb");
    // Sections are trimmed, and the last one, never closed, is left out.
    EXPECT_EQ(extract_tagged_sections(" <a> x </a><a>y</a><a>z", "a"), (std::vector<std::string>{"x", "y"}));
    // A part gives its `text` or a `content` that is a string; the array and the bare number give
    // nothing and add no empty line.
    Json content = Json::array({{{"text", "a"}}, {{"content", "b"}}, {{"content", Json::array()}}, 5});
    EXPECT_EQ(message_text(content), "a\nb");
    EXPECT_EQ(message_text(Json("plain")), "plain");
    EXPECT_EQ(message_text(Json(3)), "");
}

TEST(SessionDigest, AnswersSixKeysAndHandsTheShellsToTheCache) {
    TempDir home;
    const char* old_home = std::getenv("HOME");
    // Copied before `setenv`, which may invalidate the pointer from `getenv`. HOME belongs to the
    // whole process, so it is put back at the end for later tests.
    std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.path().c_str(), 1);
    write_text(home / ".claude" / "projects" / "-p" / "sess-1.jsonl",
               bash_call("c1", "sleep 9", 1) + "\n" + bash_result("c1", "t9", 2) + "\n");
    Json digest = session_digest("sess-1");
    std::vector<std::string> keys;
    for (auto it = digest.begin(); it != digest.end(); ++it)
        keys.push_back(it.key());
    // The comparison covers the order of the keys as well as their names.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"tasks", "agents", "walk", "permission_mode", "images", "shells"}));
    EXPECT_EQ(digest["shells"].size(), 1u);
    // Nothing was put into the cache by hand; the `session_digest` call above did it.
    EXPECT_EQ(background_shell_cache_get("sess-1", "t9")->command, "sleep 9");

    // An unknown session answers the same keys with empty values, so a caller needs no separate
    // case for it.
    Json empty = session_digest("no-such-session");
    EXPECT_EQ(json_dump(empty),
              R"({"tasks":[],"agents":[],"walk":null,"permission_mode":null,"images":0,"shells":[]})");
    // Putting an empty list replaces what the session had, so t9 is gone.
    background_shell_cache_put("sess-1", {});
    EXPECT_FALSE(background_shell_cache_get("sess-1", "t9"));
    ::setenv("HOME", saved.c_str(), 1);
}
