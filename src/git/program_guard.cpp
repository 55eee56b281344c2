#include "git/program_guard.hpp"

#include <algorithm>
#include <optional>

namespace {

// Where git's own options end: the index of the command word.
size_t command_at(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-c" || args[i] == "-C")
            ++i;
        else if (!args[i].starts_with("-"))
            return i;
    }
    return args.size();
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Where the diff guards go: after the command word, or after "show" of "stash show"; none when the
// command makes no diff of contents.
std::optional<size_t> diff_options_at(const std::vector<std::string>& args, size_t command) {
    if (command >= args.size())
        return std::nullopt;
    std::string_view word = args[command];
    if (is_one_of(word, {"diff", "diff-files", "diff-index", "diff-tree", "log", "show", "whatchanged"}))
        return command + 1;
    if (word == "stash" && command + 1 < args.size() && args[command + 1] == "show")
        return command + 2;
    return std::nullopt;
}

} // namespace

bool git_command_filters_files(const std::vector<std::string>& args) {
    size_t command = command_at(args);
    if (command >= args.size())
        return true;
    // These read objects and refs only, never a file of the work tree.
    return !is_one_of(args[command], {"branch", "commit-tree", "config", "diff-tree", "for-each-ref", "init",
                                      "log", "ls-tree", "merge-base", "remote", "rev-list", "rev-parse",
                                      "shortlog", "show", "show-ref", "update-ref", "write-tree"});
}

std::vector<std::string> filter_driver_names(std::string_view listing) {
    std::vector<std::string> names;
    // Entries are "key\nvalue\0"; keys are "filter.<name>.<variable>", and a name may hold dots.
    while (!listing.empty()) {
        size_t end = listing.find('\0');
        std::string_view entry = listing.substr(0, end);
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        std::string_view key = entry.substr(0, entry.find('\n'));
        size_t last_dot = key.rfind('.');
        if (!key.starts_with("filter.") || last_dot == std::string_view::npos || last_dot < 7)
            continue;
        std::string name(key.substr(7, last_dot - 7));
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> guarded_git_args(const std::vector<std::string>& args,
                                          const std::vector<std::string>& filter_drivers) {
    std::vector<std::string> guarded = {"-c", "core.fsmonitor=false", "-c", "log.showSignature=false"};
    // --config-env splits at the last "=", so a driver name may hold any character.
    const std::string empty = "=" + std::string(guard_empty_variable);
    for (const std::string& name : filter_drivers) {
        for (const char* variable : {"clean", "smudge", "process"})
            guarded.push_back("--config-env=filter." + name + "." + variable + empty);
        guarded.push_back("--config-env=filter." + name + ".required=" + std::string(guard_false_variable));
    }
    size_t offset = guarded.size();
    guarded.insert(guarded.end(), args.begin(), args.end());
    size_t command = command_at(args);
    if (auto at = diff_options_at(args, command))
        guarded.insert(guarded.begin() + static_cast<std::ptrdiff_t>(offset + *at),
                       {"--no-ext-diff", "--no-textconv"});
    else if (command < args.size() && args[command] == "blame")
        guarded.insert(guarded.begin() + static_cast<std::ptrdiff_t>(offset + command + 1), "--no-textconv");
    return guarded;
}
