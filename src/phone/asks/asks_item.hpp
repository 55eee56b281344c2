#pragma once

// What phones are shown of a Claude Code permission question, and what Claude Code is answered.
// Pure functions of the PermissionRequest payload; counts are in characters (Unicode scalar values).

#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A member read as text: missing, or not a string, reads as the empty text.
std::string ask_text_field(const Json& value, const char* key);

// The text itself when it has at most `n` characters, else its first `n` and "…".
std::string ask_text_clip(std::string_view text, size_t n);
// The same; a shortening clears `whole`.
std::string ask_text_clip_marked(std::string_view text, size_t n, bool& whole);

// The first `permission_suggestions` entry that adds allow rules, copied whole.
std::optional<Json> ask_suggested_rules(const Json& payload);
// "Tool(content)" or "Tool" for each rule of a suggestion, the empty ones left out.
std::vector<std::string> ask_rule_texts(const Json& rules);
// What an always-allow answer would keep, and where; none when the suggestion names no rule.
std::optional<std::string> ask_rule_text(const Json& suggestion);

// The item phones show: {id, session, tool, kind, title, detail | html | questions, cut?, always, rule?}.
Json ask_item(uint64_t id, const std::string& session, const Json& payload);

// The reply that allows, with the decision's extra fields (in their order) after "behavior".
Json ask_hook_output(const Json& extra_fields);
// The reply to Claude Code for a phone's answer (`how`, `message`, `answers` in `args`).
Json ask_reply(const Json& payload, const Json& args);
