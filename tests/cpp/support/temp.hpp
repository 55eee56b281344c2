#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under the system temp folder, removed with everything in it at the end of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes a file, creating its folders.
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// The contents of every copy of `path` the program kept aside as unreadable, in the order of their
// names: the order they were kept in.
std::vector<std::string> kept_copies(const std::filesystem::path& path);

// The permission bits of a file or folder (0 where it is missing).
unsigned mode_of(const std::filesystem::path& path);

// Runs `/bin/sh -c script` and returns its exit code (test set-up only: repositories, fixtures).
int run_shell(const std::string& script);
