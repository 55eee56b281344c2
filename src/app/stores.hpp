#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <string>

// The pages' state (state.json, pretty) and their named stores (<name>.json, compact) in the data
// folder. Values are kept as the pages give them; nothing is cached.
// A file that cannot be read loads as null and is kept aside (keep_unreadable_aside) before the
// pages' next save would replace it.
Json store_load(const std::filesystem::path& data_dir);
Result<void> store_save(const std::filesystem::path& data_dir, const Json& value);

// A store name is one or more of "a".."z" and "_", and not one of the application's own files.
Result<std::filesystem::path> kv_file_path(const std::filesystem::path& data_dir, const std::string& name);
Result<Json> kv_load(const std::filesystem::path& data_dir, const std::string& name);
Result<void> kv_save(const std::filesystem::path& data_dir, const std::string& name, const Json& value);
