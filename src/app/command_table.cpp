/*
 * Joins the command slices of the areas into one table, built on the first call and kept until the
 * program ends. The entries are copied in the order of the list, and callers get a view of the
 * table, not a copy.
 */
#include "app/commands.hpp"

#include <vector>

std::span<const Command> command_table() {
    // The static is initialised once, even when several threads make the first call together;
    // being const afterwards, it can be read from them without a lock.
    static const std::vector<Command> table = [] {
        std::vector<Command> all;
        // One slice a line, so that areas added side by side merge cleanly.
        // clang-format off
        for (auto slice : {
                 // An area that is declared but not listed here stays out of the table.
                 shell_commands(),
                 git_commands(),
                 git_history_commands(),
                 sessions_hooks_commands(),
                 sessions_commands(),
                 sessions_tools_commands(),
                 sessions_config_commands(),
                 transcripts_commands(),
                 usage_commands(),
                 window_commands(),
                 jobs_commands(),
                 history_commands(),
                 turns_commands(),
                 tries_commands(),
                 docs_commands(),
                 code_commands(),
                 roadmaps_commands(),
                 console_paths_commands(),
                 phone_commands(),
                 owners_commands(),
                 phone_notify_commands(),
                 desktop_commands(),
                 desktop_window_commands(),
                 desktop_paths_commands(),
             })
            // clang-format on
            all.insert(all.end(), slice.begin(), slice.end());
        return all;
    }();
    return table;
}
