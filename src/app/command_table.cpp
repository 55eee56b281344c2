#include "app/commands.hpp"

#include <vector>

std::span<const Command> command_table() {
    static const std::vector<Command> table = [] {
        std::vector<Command> all;
        for (auto slice : {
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
                 docs_commands(),
                 code_commands(),
                 roadmaps_commands(),
                 console_paths_commands(),
                 phone_commands(),
                 owners_commands(),
                 phone_notify_commands(),
             })
            all.insert(all.end(), slice.begin(), slice.end());
        return all;
    }();
    return table;
}
