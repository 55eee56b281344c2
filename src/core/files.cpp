#include "core/files.hpp"
#include "core/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string os_error(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

uint64_t modified_ms_of(const struct stat& info) {
    int64_t ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

Result<FileFacts> file_facts(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail(os_error(errno));
    return FileFacts{static_cast<uint64_t>(info.st_size), modified_ms_of(info), S_ISDIR(info.st_mode),
                     S_ISREG(info.st_mode)};
}

static Result<void> write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t put = ::write(fd, contents.data(), contents.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return fail(os_error(errno));
        contents.remove_prefix(static_cast<size_t>(put));
    }
    return {};
}

namespace {

// Every write opens with O_NOFOLLOW, so a link planted where a file of ours goes is never written
// through; a temporary file is made with O_EXCL, so it is never one that someone else made first;
// and a FIFO planted there fails the open rather than holding it.
UniqueFd open_for_write(const fs::path& path, int flags) {
    return UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | flags, 0600));
}

Result<void> write_and_close(UniqueFd fd, std::string_view contents, bool sync) {
    ::fchmod(fd.get(), 0600); // an older file may carry a wider mode
    auto written = write_all(fd.get(), contents);
    if (written && sync && ::fsync(fd.get()) != 0)
        written = fail(os_error(errno));
    if (fd.close() != 0 && written)
        written = fail(os_error(errno));
    return written;
}

Result<UniqueFd> open_new_temporary(const fs::path& temp) {
    UniqueFd fd = open_for_write(temp, O_EXCL);
    if (!fd && errno == EEXIST) {
        // Left by a run that ended mid-write, or planted: remove the name itself (never what a link
        // points to) and make the file afresh.
        ::unlink(temp.c_str());
        fd = open_for_write(temp, O_EXCL);
    }
    if (!fd)
        return fail(os_error(errno));
    return fd;
}

} // namespace

Result<void> write_file_atomic(const fs::path& path, std::string_view contents, std::string_view tmp_suffix) {
    fs::path temp = path;
    temp += std::string(tmp_suffix);
    UniqueFd fd = TRY(open_new_temporary(temp));
    if (auto written = write_and_close(std::move(fd), contents, true); !written) {
        ::unlink(temp.c_str());
        return fail(written.error());
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        return fail(os_error(saved));
    }
    return {};
}

Result<void> write_file_plain(const fs::path& path, std::string_view contents) {
    UniqueFd fd = open_for_write(path, O_TRUNC);
    if (!fd)
        return fail(os_error(errno));
    return write_and_close(std::move(fd), contents, false);
}

Result<void> make_dirs(const fs::path& path, bool private_mode) {
    if (path.empty())
        return {};
    // Made one level at a time, so every folder this call makes is private when asked, whatever the umask.
    fs::path built;
    for (const fs::path& part : path) {
        built /= part;
        if (::mkdir(built.c_str(), private_mode ? 0700 : 0777) == 0) {
            if (private_mode)
                ::chmod(built.c_str(), 0700);
            continue;
        }
        int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        if (error == EEXIST)
            error = ENOTDIR;
        return fail(os_error(error));
    }
    if (private_mode)
        ::chmod(path.c_str(), 0700);
    return {};
}

namespace {

// A folder this user owns, closed to others: `close` takes mode 0700 away from a wider one.
template <typename Close>
Result<void> judge_private_dir(const struct stat& info, Close close) {
    if (!S_ISDIR(info.st_mode))
        return fail(os_error(ENOTDIR));
    if (info.st_uid != ::geteuid())
        return fail("it belongs to another user (uid " + std::to_string(info.st_uid) + ")");
    if ((info.st_mode & 0077) != 0 && close() != 0)
        return fail("it is open to other users and its mode cannot be changed: " + os_error(errno));
    return {};
}

} // namespace

Result<void> check_private_dir(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail(os_error(errno));
    return judge_private_dir(info, [&] { return ::chmod(path.c_str(), 0700); });
}

Result<UniqueFd> open_private_dir(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (errno != ENOENT)
            return fail(os_error(errno));
        TRY_VOID(make_dirs(path, true));
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        int error = errno;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return fail("it is a symbolic link, which is not followed");
        return fail(os_error(error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(os_error(errno));
    TRY_VOID(judge_private_dir(info, [&] { return ::fchmod(fd.get(), 0700); }));
    return fd;
}

Result<fs::path> make_private_temp_dir(const fs::path& parent, std::string_view prefix) {
    std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return fail(os_error(errno));
    return fs::path(pattern);
}

bool is_directory(std::string_view path) {
    struct stat info {};
    std::string text(path);
    return !text.empty() && text.find('\0') == std::string::npos && ::stat(text.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}
