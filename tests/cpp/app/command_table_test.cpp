// The command table as the dispatcher sees it: every name reachable, exactly and only by itself.
#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "core/runtime.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

namespace {

Result<Json> answer_null(const Json&) { return Json(nullptr); }

TEST(CommandTable, EveryNameIsFoundAndUnique) {
    Runtime runtime(1, 1);
    Dispatcher dispatcher(command_table(), runtime);
    std::set<std::string_view> seen;
    for (const Command& command : command_table()) {
        EXPECT_TRUE(seen.insert(command.name).second) << "twice: " << command.name;
        EXPECT_EQ(dispatcher.find(command.name), &command) << command.name;
    }
}

TEST(CommandTable, NamesOfAnyLengthAreMatchedExactly) {
    const Command table[] = {
        {"abc", CommandKind::Sync, answer_null},
        {"a_name_of_twenty_one_", CommandKind::Sync, answer_null},
        {"plugin:window|is_always_on_top", CommandKind::Sync, answer_null},
    };
    Runtime runtime(1, 1);
    Dispatcher dispatcher(table, runtime);
    for (const Command& command : table)
        EXPECT_EQ(dispatcher.find(command.name), &command) << command.name;
    for (std::string_view unknown : {"", "ab", "ABC", "abc ", "plugin:window|is_always_on_to"})
        EXPECT_EQ(dispatcher.find(unknown), nullptr) << unknown;
}

struct Answered {
    Result<ReplyValue> result;
    std::thread::id thread;
};

// The real table over a state that holds only its data folder: enough for the stores.
class CommandKinds : public ::testing::Test {
protected:
    void SetUp() override {
        state->data_dir = data.path();
        dispatcher.set_state(state);
    }

    TempDir data;
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    Runtime runtime{1, 4};
    Dispatcher dispatcher{command_table(), runtime};
};

// The disk is never touched on the thread that calls the dispatcher, the window's: it is free
// again, and waits here, before the answer comes.
TEST_F(CommandKinds, WhatTouchesTheDiskIsAnsweredOffTheCallingThread) {
    struct Case {
        const char* name;
        Json args;
    } cases[] = {
        {"store_save", {{"value", {{"a", 1}}}}},
        {"store_load", Json::object()},
        {"kv_save", {{"name", "pane"}, {"value", 2}}},
        {"path_is_dir", {{"path", data.path().string()}}},
        {"templates_list", Json::object()},
        {"ui_log", {{"level", "info"}, {"msg", "m"}}},
    };
    for (const auto& c : cases) {
        std::promise<Answered> answer;
        ASSERT_TRUE(dispatcher.dispatch(c.name, c.args, [&answer](Result<ReplyValue> result) {
            answer.set_value({std::move(result), std::this_thread::get_id()});
        }));
        Answered got = answer.get_future().get();
        EXPECT_TRUE(got.result) << c.name << ": " << got.result.error();
        EXPECT_NE(got.thread, std::this_thread::get_id()) << c.name;
    }
}

// Saves run one after another in the order called: the last one called is what stays.
TEST_F(CommandKinds, SerialCommandsKeepTheOrderCalled) {
    for (int i = 0; i < 40; ++i)
        dispatcher.dispatch("store_save", {{"value", {{"n", i}}}}, [](Result<ReplyValue>) {});
    std::promise<Result<ReplyValue>> loaded;
    dispatcher.dispatch("store_load", Json::object(),
                        [&loaded](Result<ReplyValue> result) { loaded.set_value(result); });
    Result<ReplyValue> state_now = loaded.get_future().get();
    ASSERT_TRUE(state_now) << state_now.error();
    EXPECT_EQ(state_now->tree(), (Json{{"n", 39}}));
}

} // namespace
