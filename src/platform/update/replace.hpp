#pragma once

#include "core/result.hpp"

#include <array>
#include <filesystem>
#include <string_view>

// What an update replaces in the program's folder.
inline constexpr std::array<std::string_view, 4> program_files = {"tallowbrook", "libtallowbrook-desktop.so",
                                                                  "libtallowbrook-shell.so", "icons"};

// Refuses a program folder that this user cannot change, with the sentence the user reads.
Result<void> check_program_folder(const std::filesystem::path& folder);

// A private folder beside the program for one update; it goes, with what it holds, when the object goes.
class StagingFolder {
public:
    static Result<StagingFolder> create(const std::filesystem::path& program_folder);
    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Unpacks the package with GNU tar into `into`, checks that it holds the program's files and writes
// them through to the disk.
Result<void> unpack_package(const std::filesystem::path& package, const std::filesystem::path& into);

// Swaps the unpacked files with the program's: afterwards `unpacked` holds the old ones. A failure puts
// back what was already swapped.
Result<void> replace_program_files(const std::filesystem::path& unpacked,
                                   const std::filesystem::path& program_folder);
