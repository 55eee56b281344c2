#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "git/runner.hpp"

#include <string>

// An index file of one call's own, "tb-index-<32 hex>" in the temp folder. It is made new (O_EXCL,
// mode 0600), so nobody else's file or link takes its place, and removed with git's ".lock" beside
// it when the call ends, whatever the outcome.
class PrivateIndex {
public:
    static Result<PrivateIndex> create();

    PrivateIndex(PrivateIndex&& other) noexcept;
    PrivateIndex& operator=(PrivateIndex&&) = delete;
    ~PrivateIndex();

    GitEnv env() const { return {{"GIT_INDEX_FILE", path_}}; }

    // Starts from the repository's own index, so that `add -A` rereads only what changed; without
    // one (a fresh repository) the index starts empty.
    void fill_from(const std::string& repo);

private:
    PrivateIndex(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    bool copy_index_of(const std::string& repo);

    std::string path_;
    UniqueFd fd_;
};
