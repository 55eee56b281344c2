#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <string>
#include <utility>

// One entry below a folder, reached without following a link on the way: every folder between
// the top and the entry is opened with O_NOFOLLOW, so a link planted in the path cannot lead a
// deletion out of the folder. Errors are the system's message.
class EntryBelow {
public:
    enum class Kind { Missing, File, Link, Folder, Other };

    // Fails when `relative` is empty, absolute or holds "." or "..", or a folder on the way
    // cannot be opened as a folder of its own.
    static Result<EntryBelow> open(const std::string& folder, const std::string& relative);

    EntryBelow(EntryBelow&& other) noexcept = default;
    EntryBelow& operator=(EntryBelow&&) = delete;
    ~EntryBelow() = default;

    Kind kind() const;
    // Unlinks the entry itself (a link, not what it points to); refuses a folder.
    Result<void> unlink() const;

private:
    EntryBelow(UniqueFd parent, std::string leaf) : parent_(std::move(parent)), leaf_(std::move(leaf)) {}
    UniqueFd parent_;
    std::string leaf_;
};
