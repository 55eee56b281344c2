#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

// The user's data folder ($XDG_DATA_HOME, default ~/.local/share); none when neither is known.
std::optional<std::filesystem::path> user_data_home();

// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> user_home();

// The application's data folder: TALLOWBROOK_DATA_DIR as it stands when set (valid UTF-8), else
// "Tallowbrook" under the user's data folder, else under the temporary folder. Never fails.
std::filesystem::path data_dir();

struct DataFolder {
    std::filesystem::path path;
    std::optional<std::string> refusal; // why the chosen folder was not taken, for the start-up errors
};

// Makes the data folder (mode 0700) and takes it only when it is this user's own and closed to
// others. A folder that is not is never written in: this run uses a fresh private folder of its own
// under the temporary folder instead, with a refusal to report unless the chosen folder was itself the
// temporary fallback. The folder taken becomes TALLOWBROOK_DATA_DIR of this process, so `data_dir`
// and every child name it from then on. Fails only when no private folder can be had at all.
Result<DataFolder> open_data_dir();

// The running executable's path as it was at the first call (the start); "tallowbrook" when the
// system cannot tell.
std::filesystem::path executable_path();
