#pragma once

#include "turns/turn_store.hpp"

#include <filesystem>
#include <vector>

// Every session's turns, one list per readable "<name>.json" file of the turns folder, in listing
// order. Read without the folder's lock: each file is replaced whole, so a reader sees the old list or
// the new one. Files that cannot be read or parsed are passed over.
std::vector<std::vector<Turn>> turns_load_all(const std::filesystem::path& folder);
