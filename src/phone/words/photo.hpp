#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Photos a phone puts on this computer for Claude Code to open: `phone-photos` in the data folder
// (mode 0700), one file per photo (0600), the newest 200 of the last 7 days kept.

inline constexpr size_t photo_bytes_max = 6291456;

// Checks the picture (size, then JPEG, PNG or WebP by its first bytes), clears out old photos, and
// writes it under a name of its own: "photo-<ms>.<ext>", else "photo-<ms>-<n>.<ext>" counting up.
// The name is taken by creating the file, so two saves in one millisecond never share one. The
// path of the new file, or the sentence the phone shows.
Result<std::filesystem::path> phone_photo_save(const std::filesystem::path& folder, std::string_view bytes,
                                               int64_t now_ms);

struct PhotoEntry {
    std::filesystem::path path;
    int64_t modified_ms = 0;
};

// The entries of the folder whose names begin with "photo-", with their modification times; those
// modified before 1970 and those that cannot be read are left out. None when it cannot be listed.
std::vector<PhotoEntry> photo_dir_entries(const std::filesystem::path& folder);
