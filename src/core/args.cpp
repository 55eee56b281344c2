/*
 * Reads a command's arguments out of a JSON object, with type and range checks, and turns each
 * failure into a message naming the key and the command. Required getters go through `required`,
 * which fails on a missing key, then check the value's kind. Optional ones go through `present`
 * and give none for a missing key or a null, but a value of the wrong kind is still an error.
 */
#include "core/args.hpp"

#include "core/json_fields.hpp"

#include <limits>

namespace {

std::string mismatch(const Json& value, std::string_view expected) {
    return "invalid type: " + json_kind_description(value) + ", expected " + std::string(expected);
}

// Converts without wrapping or rounding: for uint16_t, 65535 passes, 70000 and -1 are invalid
// values, and 3.0 is an invalid type because it is stored as a floating-point number.
template <typename Unsigned>
Result<Unsigned> as_unsigned(const Json& value, std::string_view expected) {
    if (!value.is_number_integer())
        return fail(mismatch(value, expected));
    // A parsed number that is not negative is stored unsigned; one made in code may be signed.
    bool negative = !value.is_number_unsigned() && value.get<int64_t>() < 0;
    // The sign has to be tested first: read as uint64_t, -1 becomes the largest value, which the
    // range check alone would let through for a 64-bit target.
    if (negative || value.get<uint64_t>() > std::numeric_limits<Unsigned>::max())
        return fail("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
    return static_cast<Unsigned>(value.get<uint64_t>());
}

// All or nothing: one item that is not a string fails the whole list. An empty array gives an
// empty list.
Result<std::vector<std::string>> as_texts(const Json& value) {
    if (!value.is_array())
        return fail(mismatch(value, "a sequence"));
    std::vector<std::string> texts;
    for (const Json& item : value) {
        if (!item.is_string())
            return fail(mismatch(item, "a string"));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

} // namespace

// Puts the key and command in front of a detail from the helpers above. For key `port` of command
// `open` with 70000 as a u16: "invalid args `port` for command `open`: invalid value: integer
// `70000`, expected u16".
std::string Args::invalid(std::string_view key, std::string_view detail) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + std::string(detail);
}

// Arguments that are not an object count as having no keys. A key holding null is still found, so
// callers that treat null as absent test for it themselves. The pointer leads into `args_`, not to
// a copy.
const Json* Args::present(std::string_view key) const {
    if (!args_.is_object())
        return nullptr;
    auto found = args_.find(std::string(key));
    return found == args_.end() ? nullptr : &*found;
}

// Only a missing key fails here; a null passes and is then refused by the caller's kind check, as
// an invalid type rather than a missing key.
Result<const Json*> Args::required(std::string_view key) const {
    const Json* value = present(key);
    if (!value)
        return fail(
            invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    return value;
}

Result<std::string> Args::text(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_string())
        return fail(invalid(key, mismatch(*value, "a string")));
    return value->get<std::string>();
}

namespace {

// Shared by the single-text and list getters, so both report a NUL in the same words.
constexpr std::string_view nul_detail =
    "invalid value: a text holding a NUL character, expected a text without one";

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

} // namespace

// For texts that end up as C strings, where everything after a NUL would be silently cut off.
// `text` runs first, so a missing key or wrong kind is reported before the NUL check.
Result<std::string> Args::c_text(std::string_view key) const {
    std::string value = TRY(text(key));
    if (holds_nul(value))
        return fail(invalid(key, nul_detail));
    return value;
}

// One text with a NUL refuses the whole list; the error names the key, not the item.
Result<std::vector<std::string>> Args::c_texts(std::string_view key) const {
    std::vector<std::string> values = TRY(texts(key));
    for (const std::string& value : values)
        if (holds_nul(value))
            return fail(invalid(key, nul_detail));
    return values;
}

// An empty string is a value, not none; only a missing key or a null gives none.
Result<std::optional<std::string>> Args::optional_c_text(std::string_view key) const {
    const Json* value = present(key);
    if (!value || value->is_null())
        return std::optional<std::string>();
    return TRY(c_text(key));
}

Result<bool> Args::boolean(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_boolean())
        return fail(invalid(key, mismatch(*value, "a boolean")));
    return value->get<bool>();
}

Result<uint16_t> Args::u16(std::string_view key) const {
    const Json* value = TRY(required(key));
    auto number = as_unsigned<uint16_t>(*value, "u16");
    if (!number)
        return fail(invalid(key, number.error()));
    return *number;
}

Result<uint32_t> Args::u32(std::string_view key) const {
    const Json* value = TRY(required(key));
    auto number = as_unsigned<uint32_t>(*value, "u32");
    if (!number)
        return fail(invalid(key, number.error()));
    return *number;
}

Result<std::vector<std::string>> Args::texts(std::string_view key) const {
    const Json* value = TRY(required(key));
    auto texts = as_texts(*value);
    if (!texts)
        return fail(invalid(key, texts.error()));
    return *texts;
}

// Each item gets the same range check as a single u32, so [1, -2] fails as a whole, quoting -2 but
// not its position.
Result<std::vector<uint32_t>> Args::u32s(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_array())
        return fail(invalid(key, mismatch(*value, "a sequence")));
    std::vector<uint32_t> numbers;
    for (const Json& item : *value) {
        auto number = as_unsigned<uint32_t>(item, "u32");
        if (!number)
            return fail(invalid(key, number.error()));
        numbers.push_back(*number);
    }
    return numbers;
}

// Integers are accepted too, so 3 gives 3.0; beyond 2^53 a double cannot hold every integer, and
// the result may be rounded.
Result<double> Args::number(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_number())
        return fail(invalid(key, mismatch(*value, "f64")));
    return value->get<double>();
}

// Takes any kind of JSON, null included, and returns a copy; only a missing key fails.
Result<Json> Args::value(std::string_view key) const {
    const Json* value = TRY(required(key));
    return *value;
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
    const Json* value = present(key);
    if (!value || value->is_null())
        return std::optional<std::string>();
    return TRY(text(key));
}

Result<std::optional<bool>> Args::optional_boolean(std::string_view key) const {
    const Json* value = present(key);
    if (!value || value->is_null())
        return std::optional<bool>();
    return TRY(boolean(key));
}

Result<std::optional<uint16_t>> Args::optional_u16(std::string_view key) const {
    const Json* value = present(key);
    if (!value || value->is_null())
        return std::optional<uint16_t>();
    return TRY(u16(key));
}

Result<std::optional<uint32_t>> Args::optional_u32(std::string_view key) const {
    const Json* value = present(key);
    if (!value || value->is_null())
        return std::optional<uint32_t>();
    return TRY(u32(key));
}

// Converts the value itself instead of handing over to a required getter as its neighbours do. The
// whole unsigned 64-bit range passes, so only negative numbers and values that are not integers
// fail.
Result<std::optional<uint64_t>> Args::optional_u64(std::string_view key) const {
    const Json* value = present(key);
    if (!value || value->is_null())
        return std::optional<uint64_t>();
    auto number = as_unsigned<uint64_t>(*value, "u64");
    if (!number)
        return fail(invalid(key, number.error()));
    return *number;
}

Result<std::optional<std::vector<std::string>>> Args::optional_texts(std::string_view key) const {
    const Json* value = present(key);
    if (!value || value->is_null())
        return std::optional<std::vector<std::string>>();
    return TRY(texts(key));
}

// An empty array comes back as an empty list, which callers can tell apart from none.
Result<std::optional<std::vector<std::string>>> Args::optional_c_texts(std::string_view key) const {
    const Json* value = present(key);
    if (!value || value->is_null())
        return std::optional<std::vector<std::string>>();
    return TRY(c_texts(key));
}

// Null becomes none here, whereas `value` returns it as a JSON null.
Result<std::optional<Json>> Args::optional_value(std::string_view key) const {
    const Json* value = present(key);
    if (!value || value->is_null())
        return std::optional<Json>();
    return *value;
}
