#pragma once

#include "core/result.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The repositories found below the workspace roots, found again at most once a minute for the same
// roots (at once when they change). Its lock is held through a search, so concurrent checks wait
// for one search instead of repeating it.
class WorkspaceRepoCache {
public:
    static constexpr std::chrono::seconds fresh_for{60};

    // The repository among those below `roots` whose path, with "\" read as "/", equals `repo` with
    // the same reading, in its own form; else "That is not a repository of your workspaces.".
    Result<std::string> find(const std::vector<std::string>& roots, std::string_view repo);

    // For tests: the clock the cache's age is read from.
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;

private:
    std::mutex lock_;
    std::optional<std::chrono::steady_clock::time_point> built_;
    std::vector<std::string> roots_;
    std::vector<std::string> repos_;
};

// The folder as received when it is an existing directory inside one of `roots` (exact comparison
// after "\" is read as "/" and trailing "/" are dropped) and holds no ".."; a symbolic link within a
// root must also lead to a folder inside a root. Else "That is not a folder of your workspaces.".
Result<std::string> phone_workspace_folder(const std::vector<std::string>& roots, const std::string& folder);

inline constexpr std::string_view phone_not_a_repo = "That is not a repository of your workspaces.";
inline constexpr std::string_view phone_not_a_folder = "That is not a folder of your workspaces.";
