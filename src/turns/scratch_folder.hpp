#pragma once

#include "core/files.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

// A new private folder "<prefix>-XXXXXX" beside the files it is made for, so that what is written
// in it can be renamed into place on the same file system; removed with what is left in it.
class ScratchFolder {
public:
    static Result<ScratchFolder> make(const std::filesystem::path& parent, std::string_view prefix) {
        return ScratchFolder(TRY(make_private_temp_dir(parent, prefix)));
    }
    ScratchFolder(ScratchFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};
