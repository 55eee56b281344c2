#include "core/store_file.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/time.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string utc_name_stamp() {
    time_t seconds = static_cast<time_t>(now_ms() / 1000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// Renames without replacing: 0, or the errno. EEXIST means the name is taken.
int rename_new(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: link() refuses a taken name just as well.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

bool keep_unreadable_aside(const fs::path& path, std::string_view reason) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
        return true;
    std::string base = path.filename().string() + ".unreadable-" + utc_name_stamp();
    std::string kept;
    int error = EEXIST;
    for (int number = 1; error == EEXIST && number < 1000; ++number) {
        kept = number == 1 ? base : base + "-" + std::to_string(number);
        error = rename_new(path, path.parent_path() / kept);
    }
    if (error == ENOENT)
        return true; // gone meanwhile: nothing to keep
    std::string outcome = error == 0 ? "kept as " + kept : "could not be kept aside: " + os_error(error);
    log_warn("store " + path.string() + " could not be read (" + std::string(reason) + "); " + outcome);
    return error == 0;
}

Result<std::optional<std::string>> read_store_text(const fs::path& path, size_t limit) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
        return std::nullopt;
    size_t size = 0;
    std::optional<std::string> text = TRY(read_file_limited(path, limit, size));
    if (!text)
        return fail("it holds more than " + std::to_string(limit) + " bytes");
    return text;
}
