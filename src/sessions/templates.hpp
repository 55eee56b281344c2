#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Session templates: one `<data>/templates/<id>.json` each; the id always follows from the name.
struct Template {
    std::string id;
    std::string name;
    std::string folder;
    std::string prompt;
    std::string model;
    std::string mode;
    bool worktree = false;
    uint32_t tries = 1;
};

// A template object as the pages and the files give it: `name` and `folder` required, the other keys
// optional, unknown keys ignored. The error says which key is wrong.
Result<Template> template_decode(const Json& value);
// The eight keys in their order.
Json template_to_json(const Template& item);

// ASCII letters and digits lower-cased, runs of anything else one "-", at most 60 characters.
std::string template_id_from_name(std::string_view name);

// Every readable template, sorted by the lower-cased name (stable); a missing folder lists nothing.
std::vector<Template> templates_list(const std::filesystem::path& data_dir);
// Stores the template under the id of its trimmed name and returns that id.
Result<std::string> template_save(const std::filesystem::path& data_dir, const Template& item);
Result<void> template_delete(const std::filesystem::path& data_dir, const std::string& id);
// Creates the folder and opens it in the file manager.
Result<void> templates_folder(const std::filesystem::path& data_dir);
