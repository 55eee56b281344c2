#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

inline constexpr uint64_t no_limit = std::numeric_limits<uint64_t>::max();
// HEAD, a loose ref, a ".git" file and "commondir" hold a line or two: no more of one is read.
inline constexpr size_t ref_file_limit = 64 << 10;

// Looks, with lstat and stat alone, at the files git opens in a git folder: git opens each of them
// without O_NONBLOCK, so a FIFO there holds it for ever, and it reads a device (a link to /dev/zero)
// or an absurdly large ref file without end. Each step fails with a sentence naming the file and
// `where` ("the repository /x") at the first such file. Sockets pass (git's fsmonitor keeps one in
// the git folder; opening one fails at once), and so does what is missing.
class GitFolderWalk {
public:
    explicit GitFolderWalk(std::string where) : where_(std::move(where)) {}

    // A file, links followed: a regular file of at most `limit` bytes, a folder, or nothing.
    Result<void> file(const std::filesystem::path& path, uint64_t limit);
    // The entries directly in a git folder: HEAD and the other *HEAD files, commondir, gitdir, config,
    // index, packed-refs, shallow...
    Result<void> top_files(const std::filesystem::path& folder);
    // The folders git reads below a work tree's own git folder and the common one: refs and logs
    // (loose refs and their logs, refs/remotes included), info, the state of a rebase or a sequence
    // of picks, objects/info and objects/pack, the linked work trees' own files, and with
    // `loose_objects` every loose object.
    Result<void> folders(const std::filesystem::path& own, const std::filesystem::path& common,
                         bool loose_objects);

private:
    // Every entry below `folder` to `depth` levels, regular files at most `limit` bytes.
    Result<void> tree(const std::filesystem::path& folder, uint64_t limit, int depth);
    Result<void> entry(const std::filesystem::path& path, const struct stat& info, uint64_t limit, int depth);
    Result<void> refuse(const std::filesystem::path& path, const std::string& why) const;

    std::string where_;
    size_t seen_ = 0; // entries looked at, against the walk's budget
};
