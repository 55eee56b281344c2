#pragma once

#include "core/json.hpp"

#include <string>

// Transcript fields read leniently: a member of another JSON type than text counts as missing.

// The member, or a null value when `object` is no object or has no such member.
inline const Json& json_member(const Json& object, const char* key) {
    static const Json missing;
    if (!object.is_object())
        return missing;
    auto found = object.find(key);
    return found != object.end() ? *found : missing;
}

// The member's text, or null when `object` is no object or the member is missing or no text.
inline const std::string* json_string(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The member's text, or empty text.
inline std::string json_text(const Json& object, const char* key) {
    const std::string* text = json_string(object, key);
    return text ? *text : std::string();
}
