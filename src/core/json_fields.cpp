/*
 * Reads typed fields out of a JSON object and turns a missing or mistyped one into an error text
 * that names the field. Access starts at of(), which admits only objects; the getters then look a
 * key up through find() or value() and word a mismatch through wrong(). The getters that return an
 * optional treat null like a missing key, whereas boolean_or() and texts_or_empty() fall back only
 * when the key is missing.
 */
#include "core/json_fields.hpp"

#include <limits>

// Scalars are shown with their value and containers only by kind, which keeps a large array or
// object out of the error text. Strings pass through json_dump(), so they appear quoted and
// escaped.
std::string json_kind_description(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + json_dump(value) + "`";
    case Json::value_t::number_float:
        return "floating point `" + json_dump(value) + "`";
    case Json::value_t::string:
        return "string " + json_dump(value);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

Result<JsonFields> JsonFields::of(const Json& value, std::string path) {
    if (!value.is_object()) {
        // A non-empty path is expected to end in a separator, which is cut off here: "a.b." is
        // reported as at `a.b`.
        std::string where = path.empty() ? "" : " at `" + path.substr(0, path.size() - 1) + "`";
        return fail("invalid type: " + json_kind_description(value) + ", expected a map" + where);
    }
    return JsonFields(value, std::move(path));
}

const Json* JsonFields::find(std::string_view key) const {
    // The result points into the object and is valid only as long as that value is neither changed
    // nor destroyed. A key holding null still gives a pointer; nullptr means the key is missing.
    auto found = object_->find(std::string(key));
    return found == object_->end() ? nullptr : &*found;
}

std::string JsonFields::wrong(std::string_view key, const Json& value, std::string_view expected) const {
    return "invalid type: " + json_kind_description(value) + ", expected " + std::string(expected) + " at `" +
           name(key) + "`";
}

// A null value counts as present, so text() on it reports a wrong type and not a missing field.
Result<const Json*> JsonFields::value(std::string_view key) const {
    if (const Json* found = find(key))
        return found;
    return fail("missing field `" + name(key) + "`");
}

Result<std::string> JsonFields::text(std::string_view key) const {
    const Json* found = TRY(value(key));
    if (!found->is_string())
        return fail(wrong(key, *found, "a string"));
    return found->get<std::string>();
}

Result<bool> JsonFields::boolean(std::string_view key) const {
    const Json* found = TRY(value(key));
    if (!found->is_boolean())
        return fail(wrong(key, *found, "a boolean"));
    return found->get<bool>();
}

Result<uint64_t> JsonFields::u64(std::string_view key) const {
    const Json* found = TRY(value(key));
    // The parser stores non-negative integers as unsigned, so 5 passes while -1 (signed) and 5.0
    // (floating point) are refused. A value built in code from a signed int is refused too, even
    // when positive.
    if (!found->is_number_unsigned())
        return fail(wrong(key, *found, "u64"));
    return found->get<uint64_t>();
}

Result<uint32_t> JsonFields::u32(std::string_view key) const {
    const Json* found = TRY(value(key));
    // The type is checked first so that the range check reads a real unsigned integer: 4294967295
    // passes and 4294967296 is refused, where the cast alone would turn it into 0.
    if (!found->is_number_unsigned() || found->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        return fail(wrong(key, *found, "u32"));
    return static_cast<uint32_t>(found->get<uint64_t>());
}

Result<std::optional<std::string>> JsonFields::optional_text(std::string_view key) const {
    const Json* found = find(key);
    if (!found || found->is_null())
        return std::optional<std::string>();
    return TRY(text(key));
}

Result<std::optional<double>> JsonFields::optional_number(std::string_view key) const {
    const Json* found = find(key);
    if (!found || found->is_null())
        return std::optional<double>();
    // Integers are accepted as well, so 3 comes back as 3.0; those beyond 2^53 may be rounded.
    if (!found->is_number())
        return fail(wrong(key, *found, "a number"));
    return found->get<double>();
}

Result<std::optional<int32_t>> JsonFields::optional_i32(std::string_view key) const {
    const Json* found = find(key);
    if (!found || found->is_null())
        return std::optional<int32_t>();
    bool fits =
        (found->is_number_unsigned() && found->get<uint64_t>() <= std::numeric_limits<int32_t>::max()) ||
        (found->is_number_integer() && found->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
         found->get<int64_t>() <= std::numeric_limits<int32_t>::max());
    if (!fits)
        return fail(wrong(key, *found, "i32"));
    return static_cast<int32_t>(found->get<int64_t>());
}

Result<std::optional<uint64_t>> JsonFields::optional_u64(std::string_view key) const {
    const Json* found = find(key);
    if (!found || found->is_null())
        return std::optional<uint64_t>();
    return TRY(u64(key));
}

Result<bool> JsonFields::boolean_or(std::string_view key, bool fallback) const {
    // A key that is present must hold a boolean: null gives an error here, not the fallback.
    return find(key) ? boolean(key) : Result<bool>(fallback);
}

Result<std::vector<std::string>> JsonFields::texts_or_empty(std::string_view key) const {
    const Json* found = find(key);
    if (!found)
        return std::vector<std::string>();
    if (!found->is_array())
        return fail(wrong(key, *found, "a sequence"));
    std::vector<std::string> texts;
    for (const Json& item : *found) {
        // One bad item fails the whole call. The error describes the item but names only the
        // list's key: ["a", 5] yields "integer `5`, expected a string" without the position.
        if (!item.is_string())
            return fail(wrong(key, item, "a string"));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}
