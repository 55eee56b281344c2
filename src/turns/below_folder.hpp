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
    // cannot be opened as a folder of its own. `make_folders` makes the missing folders on the way.
    static Result<EntryBelow> open(const std::string& folder, const std::string& relative,
                                   bool make_folders = false);

    EntryBelow(EntryBelow&& other) noexcept = default;
    EntryBelow& operator=(EntryBelow&&) = delete;
    ~EntryBelow() = default;

    Kind kind() const;
    // Whether the entry's owner may run it, as git reads the executable bit.
    bool executable() const;
    // The text a link holds, as it was written (a target that is never followed).
    Result<std::string> link_target() const;
    // Whether the entry is a folder with anything in it.
    bool folder_holds_entries() const;
    // Unlinks the entry itself (a link, not what it points to); refuses a folder.
    Result<void> unlink() const;
    // Removes the entry when it is an empty folder.
    Result<void> remove_empty_folder() const;
    // Renames the file or link at `source` (an absolute path) over the entry, in one step.
    Result<void> replace_with(const std::string& source) const;

private:
    EntryBelow(UniqueFd parent, std::string leaf) : parent_(std::move(parent)), leaf_(std::move(leaf)) {}
    UniqueFd parent_;
    std::string leaf_;
};
