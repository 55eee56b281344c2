#include "turns/below_folder.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Result<EntryBelow> EntryBelow::open(const std::string& folder, const std::string& relative) {
    std::vector<std::string> parts = split(relative, '/');
    if (relative.empty() || relative.front() == '/')
        return fail(os_error(EINVAL));
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == "..")
            return fail(os_error(EINVAL));

    // The folder itself is the user's and may be reached through a link.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return fail(os_error(errno));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        dir.reset(next);
        if (!dir)
            return fail(os_error(error));
    }
    return EntryBelow(std::move(dir), parts.back());
}

EntryBelow::Kind EntryBelow::kind() const {
    struct stat info {};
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

Result<void> EntryBelow::unlink() const {
    if (::unlinkat(parent_.get(), leaf_.c_str(), 0) != 0)
        return fail(os_error(errno));
    return {};
}
