#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <yaml-cpp/yaml.h>

// Roadmap values as YAML gives them. Plain scalars resolve by YAML's core schema (null, booleans,
// integers, floats, else text); quoted scalars are text; yaml-cpp never throws past these functions.

// The one document of a text. No document fails with "EOF while parsing a value", several with
// "deserializing from YAML containing more than one document is not supported", bad syntax with the
// reader's own description.
Result<YAML::Node> yaml_one_document(const std::string& text);

// The entry under `key` of a mapping (the first one); an undefined node when there is none or
// `parent` is not a mapping.
YAML::Node yaml_entry(const YAML::Node& parent, std::string_view key);

// The items of a sequence; none for anything else.
std::vector<YAML::Node> yaml_list(const YAML::Node& value);

// A text as written, a number in decimal form, a boolean as "true" or "false"; empty for null, a
// list, a mapping, a value with an explicit tag and a missing entry.
std::string yaml_value_text(const YAML::Node& value);
std::string roadmap_field_text(const YAML::Node& parent, std::string_view key);

// The low 32 bits of a non-negative integer; 1 for anything else (a tag is looked through).
uint32_t roadmap_effort(const YAML::Node& value);

// A dependency as compared with task ids: a text as it stands, anything else written as YAML and
// trimmed (empty when it cannot be written).
std::string roadmap_dependency_text(const YAML::Node& value);
