// The pieces of a console start that need no terminal: arguments, the logged list, the environment,
// and the output event's encoding.
#include "core/events.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "phone/mirror/broadcast.hpp"
#include "phone/mirror/mirror.hpp"
#include "sessions/consoles.hpp"

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

// What follows the first `--` is the prompt, so an option put behind it would be read as text.
// That is why the pair goes in front of it, and why a second `--` stays where it is.
TEST(ConsoleArgs, SettingsGoInFrontOfTheFirstDoubleDashOrAtTheEnd) {
    struct Case {
        Texts page;
        // With no value the arguments must come back unchanged.
        std::optional<std::string> settings;
        Texts expected;
    } cases[] = {
        {{"--model", "m", "--", "P"}, "/d/s.json", {"--model", "m", "--settings", "/d/s.json", "--", "P"}},
        {{"--model", "m"}, "/d/s.json", {"--model", "m", "--settings", "/d/s.json"}},
        {{"--", "a", "--", "b"}, "F", {"--settings", "F", "--", "a", "--", "b"}},
        {{"--model", "m", "--", "P"}, std::nullopt, {"--model", "m", "--", "P"}},
        {{}, "F", {"--settings", "F"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_args_with_settings(c.page, c.settings), c.expected);
}

// A hidden option and its value become one entry, so `--name secret` leaves no trace of the value,
// and a closing `-n` without a value is still marked. Everything from `--` on shrinks to one
// entry, even a later `--name`. Other texts are quoted with control characters escaped.
TEST(ConsoleArgs, LoggedListHidesNamesSystemPromptsAndThePrompt) {
    struct Case {
        Texts args;
        std::string logged;
    } cases[] = {
        {{"--name", "secret", "--model", "m"}, R"(["--name <not logged>", "--model", "m"])"},
        {{"--resume", "x", "-n"}, R"(["--resume", "x", "-n <not logged>"])"},
        {{"--system-prompt", "s", "--append-system-prompt", "t"},
         R"(["--system-prompt <not logged>", "--append-system-prompt <not logged>"])"},
        {{"--settings", "C:\\d\\s.json", "--", "the prompt", "--name"},
         R"(["--settings", "C:\\d\\s.json", "-- <prompt>"])"},
        {{"a\"b", "tab\there", "cr\rlf\n", std::string("nul\0", 4), "esc\x1b", "del\x7f", "c1\xc2\x85",
          "\xc3\xa9"},
         R"(["a\"b", "tab\there", "cr\rlf\n", "nul\0", "esc\u{1b}", "del\u{7f}", "c1\u{85}", "é"])"},
        {{}, "[]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(masked_args_for_log(c.args), c.logged);
}

// Names must match in full and in letter case: `CLAUDE_PIDS` and `claude_effort` stay. The old
// `TERM` and tab values must be gone, not merely followed by new ones, since the whole list is
// compared.
TEST(ConsoleArgs, EnvironmentDropsClaudeVariablesExactlyAndSetsTheTerminal) {
    Texts base = {"PATH=/bin",         "CLAUDECODE=1", "CLAUDE_EFFORT=high", "claude_effort=mine",
                  "CLAUDE_PIDS=other", "TERM=dumb",    "TALLOWBROOK_TAB=old"};
    Texts env = console_environment(base, {{"TALLOWBROOK_TAB", "tab-1"}});
    EXPECT_EQ(env, (Texts{"PATH=/bin", "claude_effort=mine", "CLAUDE_PIDS=other", "TERM=xterm-256color",
                          "TALLOWBROOK_TAB=tab-1", "COLORTERM=truecolor"}));
    // Runs through the real list, so a name added to it is checked too. The base has no `TERM`
    // here, which shows that both terminal variables are set regardless.
    for (auto name : CLAUDE_ENV_STRIP) {
        Texts kept = console_environment({std::string(name) + "=x"}, {});
        EXPECT_EQ(kept, (Texts{"TERM=xterm-256color", "COLORTERM=truecolor"})) << name;
    }
}

// Keeps events in the order they come, with a copy of each payload. It has no lock, so it suits
// only calls made one at a time.
class RecordingEmitter : public Emitter {
public:
    void emit(std::string_view event, const Json& payload) override { events.emplace_back(event, payload); }
    std::vector<std::pair<std::string, Json>> events;
};

TEST(ConsoleEvents, OutputGoesToTheMirrorThenToThePagesAndExitRemovesTheTab) {
    auto pages = std::make_shared<RecordingEmitter>();
    BroadcastChannel phones;
    auto mirror = std::make_shared<ConsoleMirror>(phones);
    mirror->console_size("t", 0, 0, true);
    ConsoleOutput output = console_output(pages, mirror);
    // Before any output nothing is held back, even when asked about a time an hour ahead.
    EXPECT_FALSE(output.flow->holding(ConsoleFlow::Clock::now() + std::chrono::hours(1)));
    std::string chunk(16384, '\0');
    // Seven is odd, so the low byte of `i * 7` runs through all 256 values. The chunk therefore
    // holds NUL bytes and invalid UTF-8, which must survive the encoding.
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 7);
    // The chunk passes through both steps in turn, yet must end up once in the mirror's scrollback
    // and in one event for the pages.
    output.on_read("t", chunk);
    output.deliver("t", {chunk, chunk.size(), console_plain_end(chunk)});
    ASSERT_EQ(pages->events.size(), 1u);
    EXPECT_EQ(pages->events[0].first, "pty-output");
    const Json& payload = pages->events[0].second;
    EXPECT_EQ(payload.begin().key(), "id");
    // Base64 turns three bytes into four characters: 16384 bytes make 5461 full groups and one
    // padded group, so 5462 * 4 = 21848.
    EXPECT_EQ(payload["data"].get<std::string>().size(), 21848u);
    EXPECT_EQ(base64_decode(payload["data"].get<std::string>()), chunk);
    EXPECT_EQ(mirror->tab("t")->scrollback, chunk);

    // An exit without a code must still send the key, as null.
    console_exit_callback(pages, mirror)("t", std::nullopt);
    EXPECT_EQ(json_dump(pages->events.back().second), R"({"id":"t","code":null})");
    EXPECT_FALSE(mirror->tab("t").has_value());
}

} // namespace
