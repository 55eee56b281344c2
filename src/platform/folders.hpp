#pragma once

#include <filesystem>
#include <optional>

// The user's data folder ($XDG_DATA_HOME, default ~/.local/share); none when neither is known.
std::optional<std::filesystem::path> user_data_home();

// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> user_home();

// The application's data folder: TALLOWBROOK_DATA_DIR as it stands when set (valid UTF-8), else
// "Tallowbrook" under the user's data folder, else under the temporary folder. Never fails.
std::filesystem::path data_dir();

// The running executable's path as it was at the first call (the start); "tallowbrook" when the
// system cannot tell.
std::filesystem::path executable_path();
