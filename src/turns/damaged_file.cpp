/*
 * Renames a file to a marked name that is still free, so its content is kept when a new file takes
 * its place. keep_aside tries the names in turn; rename_no_replace reports a taken name as EEXIST,
 * which leads to the next one.
 */
#include "turns/damaged_file.hpp"

#include "core/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kept_names = 1000;

// rename without replacing what is at `to`, also on a file system without RENAME_NOREPLACE.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL is the answer of a file system without the flag; other errors are final.
    if (errno != EINVAL)
        return errno;
    if (entry_exists(to))
        return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

bool entry_exists(const std::filesystem::path& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as an entry too.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

Result<std::optional<std::filesystem::path>> keep_aside(const std::filesystem::path& path,
                                                        std::string_view mark) {
    for (int n = 1; n <= kept_names; ++n) {
        std::filesystem::path aside = path;
        // With the mark ".bad", "edits.json" is tried as "edits.json.bad", then
        // "edits.json.bad-2", up to "-1000".
        aside += std::string(mark) + (n == 1 ? "" : "-" + std::to_string(n));
        int error = rename_no_replace(path, aside);
        if (error == 0)
            return aside;
        if (error == ENOENT)
            return std::nullopt;
        if (error != EEXIST && error != ENOTEMPTY)
            return fail(os_error(error));
    }
    return fail(os_error(EEXIST));
}

bool move_aside_damaged(const std::filesystem::path& path) { return keep_aside(path, ".bad").has_value(); }
