// The command table as the dispatcher sees it: every name reachable, exactly and only by itself.
#include "app/dispatch.hpp"
#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

Result<Json> answer_null(AppState&, const Json&) { return Json(nullptr); }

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
        {"abc", CommandKind::Sync, answer_null, false},
        {"a_name_of_twenty_one_", CommandKind::Sync, answer_null, false},
        {"plugin:window|is_always_on_top", CommandKind::Sync, answer_null, false},
    };
    Runtime runtime(1, 1);
    Dispatcher dispatcher(table, runtime);
    for (const Command& command : table)
        EXPECT_EQ(dispatcher.find(command.name), &command) << command.name;
    for (std::string_view unknown : {"", "ab", "ABC", "abc ", "plugin:window|is_always_on_to"})
        EXPECT_EQ(dispatcher.find(unknown), nullptr) << unknown;
}

} // namespace
