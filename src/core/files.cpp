#include "core/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string os_error(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

Result<std::string> read_all(int fd) {
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(os_error(errno));
        if (got == 0)
            return contents;
        contents.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace

Result<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("read " + path.string() + ": " + os_error(errno));
    auto contents = read_all(fd);
    ::close(fd);
    if (!contents)
        return fail("read " + path.string() + ": " + contents.error());
    return contents;
}

Result<std::optional<std::string>> read_file_limited(const fs::path& path, size_t limit, size_t& size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(os_error(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int saved = errno;
        ::close(fd);
        return fail(os_error(saved));
    }
    size = static_cast<size_t>(info.st_size);
    if (size > limit) {
        ::close(fd);
        return std::optional<std::string>();
    }
    auto contents = read_all(fd);
    ::close(fd);
    if (!contents)
        return fail(contents.error());
    size = contents->size();
    return std::optional<std::string>(std::move(*contents));
}

Result<std::string> read_file_prefix(const fs::path& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(os_error(errno));
    std::string contents;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        contents.reserve(std::min(limit, static_cast<size_t>(info.st_size)));
    char buffer[65536];
    while (contents.size() < limit) {
        ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - contents.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int saved = errno;
            ::close(fd);
            return fail(os_error(saved));
        }
        if (got == 0)
            break;
        contents.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return contents;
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

static Result<void> write_whole(const fs::path& path, std::string_view contents, bool sync) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(os_error(errno));
    ::fchmod(fd, 0600); // an older file may carry a wider mode
    auto written = write_all(fd, contents);
    if (written && sync && ::fsync(fd) != 0)
        written = fail(os_error(errno));
    if (::close(fd) != 0 && written)
        written = fail(os_error(errno));
    return written;
}

Result<void> write_file_atomic(const fs::path& path, std::string_view contents, std::string_view tmp_suffix) {
    fs::path temp = path;
    temp += std::string(tmp_suffix);
    if (auto written = write_whole(temp, contents, true); !written) {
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
    if (auto written = write_whole(path, contents, false); !written)
        return fail(written.error());
    return {};
}

Result<void> make_dirs(const fs::path& path, bool private_mode) {
    if (path.empty())
        return {};
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    if (private_mode)
        ::chmod(path.c_str(), 0700);
    return {};
}

bool is_directory(std::string_view path) {
    struct stat info {};
    std::string text(path);
    return !text.empty() && text.find('\0') == std::string::npos && ::stat(text.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}
