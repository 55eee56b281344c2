#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Tells which watched folders had files created, written, moved in, touched or removed, so that a
// scan can look only there. Nothing blocks: changes are collected when asked for.
class FolderWatch {
public:
    static Result<std::unique_ptr<FolderWatch>> open();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // False when the system takes no more watches; a folder that does not exist is no failure.
    bool add(const std::filesystem::path& folder);
    // Whether `folder` is watched now: added, and neither removed nor moved away since.
    bool watching(const std::filesystem::path& folder) const;

    struct Changes {
        std::vector<std::filesystem::path> folders; // each folder that changed, once
        bool complete = true;                       // false: events were lost, look everywhere
    };
    Changes take();
    // Whether changes wait to be taken (or the watch cannot tell); takes nothing.
    bool has_changes() const;

private:
    explicit FolderWatch(UniqueFd fd);
    struct Watches;
    UniqueFd fd_;
    std::unique_ptr<Watches> watches_;
};
