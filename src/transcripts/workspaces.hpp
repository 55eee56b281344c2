#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The working folders Claude Code's project folders stand for. A project folder's name is its
// working folder with every character other than an ASCII letter or digit written as "-", so the
// way back searches the disk: "-home-u-my-app" is /home/u/my-app when that folder exists, else
// /home/u/my/app, and so on.

// The working folders of every project folder, in listing order (neither sorted nor de-duplicated);
// names that cannot be rebuilt, and folders that are gone, give nothing.
std::vector<std::string> project_folders_body(const std::filesystem::path& projects_dir);

// The working folder of one entry of the projects folder, or none.
std::optional<std::string> project_folder_paths(const std::filesystem::path& entry);

// Depth first, longer joins of pieces first, and at one length the separators "-", " ", "_", ".";
// the first complete match wins. At most 6 pieces make one folder name.
std::optional<std::filesystem::path> resolve_folder_pieces(const std::filesystem::path& base,
                                                           std::span<const std::string> pieces);
