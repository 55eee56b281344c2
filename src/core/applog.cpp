#include "core/applog.hpp"

#include "core/files.hpp"
#include "core/outside_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t max_log_bytes = 1024 * 1024;

struct LogState {
    std::mutex lock;
    std::optional<fs::path> path;
    UniqueFd folder; // the log and its rotated file are reached through it alone
    std::string name, rotated_name;
    UniqueFd fd;
    uint64_t size = 0;
};

LogState& state() {
    static LogState instance;
    return instance;
}

// Never through a link planted where the log goes, and only into a regular file: a FIFO there would
// hold the open (and every line after it) until something read it. Errors are the system's text.
Result<UniqueFd> open_for_append(int folder, const std::string& name) {
    UniqueFd fd(::openat(folder, name.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                         0600));
    // ENXIO: a FIFO with no reader, or a device without its driver.
    struct stat info {};
    if ((!fd && errno == ENXIO) || (fd && ::fstat(fd.get(), &info) == 0 && !S_ISREG(info.st_mode)))
        return fail(name + " is not a regular file (a FIFO or a device), so nothing is logged");
    if (!fd || ::fstat(fd.get(), &info) != 0)
        return fail(os_error(errno));
    return fd;
}

bool write_whole_line(int fd, std::string_view line) {
    while (!line.empty()) {
        ssize_t put = ::write(fd, line.data(), line.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        line.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

void rotate_locked(LogState& log) {
    ::unlinkat(log.folder.get(), log.rotated_name.c_str(), 0);
    ::renameat(log.folder.get(), log.name.c_str(), log.folder.get(), log.rotated_name.c_str());
    auto fresh = open_for_append(log.folder.get(), log.name);
    if (!fresh)
        return; // keep the old handle; the next line tries again
    log.fd = std::move(*fresh);
    log.size = 0;
}

} // namespace

fs::path applog_rotated_path(const fs::path& path) {
    fs::path rotated = path;
    rotated.replace_extension("log.1");
    return rotated;
}

Result<void> applog_open(const fs::path& path) {
    fs::path parent = fs::absolute(path).parent_path();
    auto folder = open_private_dir(parent);
    if (!folder)
        return fail("folder " + parent.string() + ": " + folder.error());
    std::string name = path.filename().string();
    UniqueFd fd = TRY(open_for_append(folder->get(), name));
    ::fchmod(fd.get(), 0600);
    struct stat info {};
    uint64_t size = ::fstat(fd.get(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    auto& log = state();
    std::lock_guard guard(log.lock);
    log.path = path;
    log.folder = std::move(*folder);
    log.name = name;
    log.rotated_name = applog_rotated_path(path).filename().string();
    log.fd = std::move(fd);
    log.size = size;
    return {};
}

void applog_write_line(std::string_view level, std::string_view message) {
    std::string line = utc_log_stamp(now_ms());
    line += ' ';
    line += pad_right(level, 5);
    line += ' ';
    // A message may quote outside bytes; one line that is not UTF-8 would hide every later line
    // from the log's readers.
    line += replace_all(utf8_lossy(message), "\n", " | ");
    line += '\n';

    auto& log = state();
    std::lock_guard guard(log.lock);
    if (!log.path)
        return;
    if (log.size + line.size() > max_log_bytes)
        rotate_locked(log);
    if (write_whole_line(log.fd.get(), line))
        log.size += line.size();
}

std::optional<fs::path> applog_path() {
    auto& log = state();
    std::lock_guard guard(log.lock);
    return log.path;
}

std::vector<std::string> read_log_lines(const fs::path& path) {
    // The log rotates at 1 MiB; a longer one is not ours, and only its first lines are shown.
    constexpr uint64_t read_limit = 16 * max_log_bytes;
    std::vector<std::string> lines;
    auto file = OutsideFile::open(path);
    if (!file)
        return lines;
    LineStream stream(read_limit);
    stream.start(*file);
    while (auto line = stream.next_line()) {
        if (stream.offset() > read_limit || !is_valid_utf8(*line))
            break;
        lines.emplace_back(*line);
    }
    return lines;
}

void applog_set_size_for_test(uint64_t size) {
    auto& log = state();
    std::lock_guard guard(log.lock);
    log.size = size;
}

void applog_close_for_test() {
    auto& log = state();
    std::lock_guard guard(log.lock);
    log.fd.reset();
    log.folder.reset();
    log.path.reset();
    log.size = 0;
}
