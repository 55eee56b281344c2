// The pending asks: their ids and capacity, the hook events that settle them, and phones' answers.
#include "phone/asks/asks.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace {

// The session is not part of this body; each test passes it beside the body, so the same question
// can be asked for different sessions.
Json bash(const std::string& command) {
    return {{"hook_event_name", "PermissionRequest"},
            {"tool_name", "Bash"},
            {"tool_input", {{"command", command}}}};
}

// What the ask's waiting request would receive: a value, "closed" without one, "" while nothing came.
struct Received {
    // Shared rather than a plain member: the callback keeps its own pointer, so a late answer
    // still has somewhere to write after this struct is gone.
    std::shared_ptr<std::string> got = std::make_shared<std::string>();
    explicit Received(AskChannel& channel) {
        // May run the callback before it returns, when the answer is already there, so `got` has
        // to be set before this body starts.
        channel.receive(
            [got = got](std::optional<Json> value) { *got = value ? json_dump(*value) : "closed"; });
    }
};

std::vector<uint64_t> ids_of(const PendingAsks& asks) {
    std::vector<uint64_t> ids;
    // Keeps the snapshot's order, which the tests rely on: the newest ask is expected at the back.
    for (const Json& item : asks_snapshot(asks))
        ids.push_back(item["id"]);
    return ids;
}

TEST(PendingAsks, IdsRiseAndAFullStoreTakesNoId) {
    PendingAsks asks;
    std::vector<PendingAsks::Made> made;
    // Fills the store to its capacity of 32, giving ids 1 to 32.
    for (int i = 0; i < 32; ++i) {
        auto ask = ask_from_hook(asks, "s", bash("n" + std::to_string(i)));
        ASSERT_TRUE(ask);
        made.push_back(*ask);
    }
    EXPECT_EQ(made.front().id, 1u);
    EXPECT_EQ(made.back().id, 32u);
    EXPECT_FALSE(ask_from_hook(asks, "s", bash("refused")));
    EXPECT_EQ(asks_snapshot(asks).size(), 32u);
    EXPECT_TRUE(asks_remove(asks, 5));
    EXPECT_FALSE(asks_remove(asks, 5));
    // The freed id 5 is not handed out again either: ids go on from 32.
    EXPECT_EQ(ask_from_hook(asks, "s", bash("again"))->id, 33u) << "the refused call took no id";
    EXPECT_EQ(ids_of(asks).back(), 33u);
}

TEST(PendingAsks, ConcurrentQuestionsNeverPassTheCapacity) {
    PendingAsks asks;
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    // 80 questions compete for 32 places, so 48 must be refused whatever the order of the threads.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (ask_from_hook(asks, "s", bash(std::string(5000, 'x'))))
                    stored++;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(stored.load(), 32);
    EXPECT_EQ(asks_snapshot(asks).size(), 32u);
}

TEST(PendingAsks, HookEventsSettleTheirSessionsAsks) {
    PendingAsks asks;
    // A Bash call announced, then a question for that call and one for a Write it did not announce.
    asks_settle(asks, "tab", "PreToolUse", "Bash", "toolu_1");
    // Takes toolu_1 from the announced call because session and tool name both agree; the Write
    // below shares only the session and gets no id.
    auto matched = ask_from_hook(asks, "tab", bash("npm test"));
    auto unmatched = ask_from_hook(asks, "tab", {{"tool_name", "Write"}});
    auto other = ask_from_hook(asks, "other", bash("npm test"));
    Received first(*matched->answer), second(*unmatched->answer), third(*other->answer);

    // The rows share one store, so their order matters: the first five must settle nothing (no id,
    // an unknown id, another session's id, events that do not end a call), and only the last
    // removes the matched ask.
    struct Step {
        std::string session, event, tool_use_id;
        size_t settled;
    } steps[] = {
        {"tab", "PostToolUse", "", 0},          {"tab", "PostToolUse", "toolu_2", 0},
        {"other", "PostToolUse", "toolu_1", 0}, {"tab", "Notification", "toolu_1", 0},
        {"tab", "PermissionRequest", "", 0},    {"tab", "PostToolUseFailure", "toolu_1", 1},
    };
    for (const auto& step : steps)
        EXPECT_EQ(asks_settle(asks, step.session, step.event, "Bash", step.tool_use_id), step.settled)
            << step.event << " " << step.tool_use_id;
    // An ask settled by an event answers with an empty object, which carries no decision, unlike a
    // removed ask, which closes without a value.
    EXPECT_EQ(*first.got, "{}");
    EXPECT_EQ(*second.got, "");
    EXPECT_EQ(ids_of(asks), (std::vector<uint64_t>{unmatched->id, other->id}));

    for (const char* ends : {"UserPromptSubmit", "Stop", "SessionEnd"}) {
        // The first round also finds the older "other" ask waiting, hence at least one settled and
        // not exactly one.
        auto ask = ask_from_hook(asks, "other", bash("x"));
        EXPECT_GE(asks_settle(asks, "other", ends, "", ""), 1u) << ends;
    }
    EXPECT_EQ(*third.got, "{}");
    EXPECT_EQ(asks_settle(asks, "tab", "Stop", "", ""), 1u);
    EXPECT_EQ(*second.got, "{}");

    // A Stop forgets the session's last call.
    asks_settle(asks, "tab", "PreToolUse", "Bash", "toolu_3");
    asks_settle(asks, "tab", "Stop", "", "");
    auto later = ask_from_hook(asks, "tab", bash("y"));
    // Had Stop kept the call, the new Bash ask would have taken toolu_3 and this would settle 1.
    EXPECT_EQ(asks_settle(asks, "tab", "PostToolUse", "Bash", "toolu_3"), 0u);
    EXPECT_TRUE(asks_remove(asks, later->id));
}

TEST(PendingAsks, OnlyTheFirstAnswerCounts) {
    PendingAsks asks;
    auto ask = ask_from_hook(asks, "tab", bash("npm test"));
    // The answer may come before the request waits for it.
    EXPECT_EQ(ask_answer(asks, ask->id, {{"how", "deny"}, {"message", "no"}}), "tab");
    // The first answer took the ask out of the store, so its id is now unknown.
    EXPECT_EQ(ask_answer(asks, ask->id, {{"how", "allow"}}), std::nullopt);
    // The channel holds the answer given earlier and delivers it now; the allow that came second
    // leaves no trace.
    Received received(*ask->answer);
    EXPECT_EQ(*received.got, R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest",)"
                             R"("decision":{"behavior":"deny","message":"Refused from the phone: no"}}})");
    EXPECT_TRUE(asks_snapshot(asks).empty());

    auto removed = ask_from_hook(asks, "tab", bash("npm test"));
    Received closed(*removed->answer);
    EXPECT_TRUE(asks_remove(asks, removed->id));
    EXPECT_EQ(*closed.got, "closed");
    EXPECT_EQ(ask_answer(asks, removed->id, {{"how", "allow"}}), std::nullopt);
}

} // namespace
