#include "turns/damaged_file.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

bool entry_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool move_aside_damaged(const std::filesystem::path& path) {
    std::filesystem::path aside = path;
    aside += ".bad";
    return std::rename(path.c_str(), aside.c_str()) == 0 || errno == ENOENT;
}
