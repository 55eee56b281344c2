/*
 * Moves store files that can't be used out of the way and reads the ones that can, so a later save
 * does not destroy data that failed to load. keep_unreadable_aside builds a time-stamped mark for
 * keep_aside, which tries numbered names through rename_no_replace until one is free.
 * read_store_text asks entry_exists first, so an absent file comes back as none while one that is
 * there but can't be read comes back as an error.
 */
#include "core/store_file.hpp"

#include "core/applog.hpp"
#include "core/files.hpp"
#include "core/outside_file.hpp"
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
    // 2026-01-02 03:04:05 UTC gives "20260102T030405Z". Two copies kept in one second share the
    // stamp, and keep_aside then numbers the second.
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

constexpr int kept_names = 1000;

// rename without replacing what is at `to`, also on a file system without RENAME_NOREPLACE.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL is the answer of a file system that lacks the flag; other errors are final. Plain
    // rename would replace a file at `to`, hence the look first.
    if (errno != EINVAL)
        return errno;
    if (entry_exists(to))
        return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

// A folder on the way that is a file holds nothing either.
bool entry_exists(const fs::path& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as an entry. So does a path that
    // fails for another reason, such as a folder without search permission.
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

Result<std::optional<fs::path>> keep_aside(const fs::path& path, std::string_view mark) {
    for (int n = 1; n <= kept_names; ++n) {
        fs::path aside = path;
        aside += std::string(mark) + (n == 1 ? "" : "-" + std::to_string(n));
        int error = rename_no_replace(path, aside);
        if (error == 0)
            return aside;
        // The source is gone or never was, which is no error here.
        if (error == ENOENT || error == ENOTDIR)
            return std::nullopt;
        if (error != EEXIST && error != ENOTEMPTY)
            return fail(os_error(error));
    }
    return fail(os_error(EEXIST));
}

bool keep_unreadable_aside(const fs::path& path, std::string_view reason) {
    auto kept = keep_aside(path, ".unreadable-" + utc_name_stamp());
    // The outer Result says whether the rename worked, the inner optional whether there was
    // anything to rename.
    if (kept && !*kept)
        return true; // nothing there (any more): nothing to keep
    std::string outcome =
        kept ? "kept as " + (*kept)->filename().string() : "could not be kept aside: " + kept.error();
    log_warn("store " + path.string() + " could not be read (" + std::string(reason) + "); " + outcome);
    return kept.has_value();
}

Result<std::optional<std::string>> read_store_text(const fs::path& path, size_t limit) {
    if (!entry_exists(path))
        return std::nullopt;
    size_t size = 0;
    std::optional<std::string> text = TRY(read_file_limited(path, limit, size));
    if (!text)
        return fail("it holds more than " + std::to_string(limit) + " bytes");
    return text;
}
