/*
 * Reaches one entry by holding its parent folder open and naming the entry relative to that
 * descriptor. open() checks the relative path, then steps down folder by folder, keeping only the
 * latest descriptor. The other methods pass that descriptor and the last name to the system, so
 * renaming a folder on the way afterwards does not redirect them. The entry itself is not opened
 * or checked by open(): it may be missing, and each method looks it up anew.
 */
#include "turns/below_folder.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns a descriptor the caller must close, or -1 with errno set. A link or a plain file in the
// way fails with something other than ENOENT, so nothing is made in its place.
int open_folder_below(int dir, const std::string& name, bool make) {
    int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next >= 0 || errno != ENOENT || !make)
        return next;
    // EEXIST means the folder appeared since the first try; the second open decides whether it is
    // a real folder.
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST)
        return -1;
    return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

Result<EntryBelow> EntryBelow::open(const std::string& folder, const std::string& relative,
                                    bool make_folders) {
    std::vector<std::string> parts = split(relative, '/');
    if (relative.empty() || relative.front() == '/')
        return fail(os_error(EINVAL));
    // O_NOFOLLOW does not stop "..", which is no link yet would climb out of the folder, so such
    // parts are refused before anything is opened.
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == "..")
            return fail(os_error(EINVAL));

    // The folder itself is the user's and may be reached through a link.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return fail(os_error(errno));
    // Stops before the last part: "a/b/c" opens a, then b, and leaves c as the leaf. For "c" alone
    // the folder itself is the parent.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = open_folder_below(dir.get(), parts[i], make_folders);
        // Kept before reset(), since closing the previous descriptor may change errno.
        int error = errno;
        dir.reset(next);
        if (!dir)
            return fail(os_error(error));
    }
    return EntryBelow(std::move(dir), parts.back());
}

EntryBelow::Kind EntryBelow::kind() const {
    struct stat info {};
    // Any failure counts as Missing, not just an absent entry. Without AT_SYMLINK_NOFOLLOW a link
    // would be reported as its target's kind.
    if (::fstatat(parent_.get(), leaf_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::Missing;
    if (S_ISREG(info.st_mode))
        return Kind::File;
    if (S_ISLNK(info.st_mode))
        return Kind::Link;
    if (S_ISDIR(info.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

bool EntryBelow::executable() const {
    struct stat info {};
    return ::fstatat(parent_.get(), leaf_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           (info.st_mode & S_IXUSR);
}

Result<std::string> EntryBelow::link_target() const {
    // The system keeps a link's text below PATH_MAX bytes; a full buffer would be a cut text.
    std::string target(PATH_MAX, '\0');
    ssize_t length = ::readlinkat(parent_.get(), leaf_.c_str(), target.data(), target.size());
    if (length < 0)
        return fail(os_error(errno));
    if (static_cast<size_t>(length) == target.size())
        return fail(os_error(ENAMETOOLONG));
    // readlinkat writes no terminating zero; its byte count alone tells where the text ends.
    target.resize(static_cast<size_t>(length));
    return target;
}

bool EntryBelow::folder_holds_entries() const {
    int fd = ::openat(parent_.get(), leaf_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return false;
    }
    bool holds = false;
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            holds = true;
            break;
        }
    }
    ::closedir(folder);
    return holds;
}

Result<void> EntryBelow::unlink() const {
    if (::unlinkat(parent_.get(), leaf_.c_str(), 0) != 0)
        return fail(os_error(errno));
    return {};
}

Result<void> EntryBelow::remove_empty_folder() const {
    // The system refuses a folder that still holds entries, so no separate check has to come
    // first.
    if (::unlinkat(parent_.get(), leaf_.c_str(), AT_REMOVEDIR) != 0)
        return fail(os_error(errno));
    return {};
}

Result<void> EntryBelow::replace_with(const std::string& source) const {
    // A rename cannot cross file systems, so the source must lie on the same one as the entry.
    if (::renameat(AT_FDCWD, source.c_str(), parent_.get(), leaf_.c_str()) != 0)
        return fail(os_error(errno));
    return {};
}
