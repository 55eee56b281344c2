#pragma once

#include <filesystem>

// build/ and the source tree, as the build configured them.
std::filesystem::path build_dir();
std::filesystem::path source_dir();
