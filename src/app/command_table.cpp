#include "app/commands.hpp"

#include <vector>

std::span<const Command> command_table() {
    static const std::vector<Command> table = [] {
        std::vector<Command> all;
        for (auto slice : {
                 shell_commands(),
                 git_commands(),
                 sessions_hooks_commands(),
                 sessions_commands(),
                 sessions_tools_commands(),
                 sessions_config_commands(),
                 transcripts_commands(),
                 window_commands(),
                 jobs_commands(),
                 history_commands(),
                 docs_commands(),
                 code_commands(),
                 phone_commands(),
             })
            all.insert(all.end(), slice.begin(), slice.end());
        return all;
    }();
    return table;
}
