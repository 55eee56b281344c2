/*
 * Reads YAML through yaml-cpp and turns its scalars into texts and numbers. yaml_one_document
 * parses the text and turns exceptions into failures; yaml_entry and yaml_list then walk the tree,
 * answering a wrong shape with an undefined node or an empty list. The functions that read values
 * look at a scalar's tag first and give plain scalars to resolve_plain, which finds the kind and a
 * uniform spelling. They differ in what they make of null, of explicit tags and of values that are
 * not scalars.
 */
#include "browser/roadmap_yaml.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>

namespace {

// yaml-cpp's tags: "?" for a plain scalar, "!" for a quoted one, the tag itself when one is written.
constexpr std::string_view plain_tag = "?";
// After parsing, the tag is what tells a quoted "12", a text, from a plain 12, an integer.
constexpr std::string_view quoted_tag = "!";

enum class PlainKind { Null, Boolean, Integer, Float, Text };

// The sign stands apart from the magnitude, so the full unsigned 64-bit range fits as well as
// negative numbers.
struct Plain {
    PlainKind kind = PlainKind::Text;
    bool negative = false;  // integers
    uint64_t magnitude = 0; // integers
    std::string text;       // the value's decimal or boolean form; empty for text and null
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of digits in a base; none when one is not a digit of it or the value passes 64 bits.
std::optional<uint64_t> digits_value(std::string_view digits, unsigned base) {
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars stops without an error at the first character that is not a digit of the base, so
    // the end must be checked as well.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Empty text fails, so a bare "0x" or "0o" is not a number and ends up as text.
bool all_in(std::string_view text, std::string_view allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// [-+]? ( "." digits | digits ( "." digits? )? ) ( [eE] [-+]? digits )?
bool is_float_form(std::string_view text) {
    // "1.", ".5" and "1e3" pass; ".", "1e" and "e5" do not, because each part that must have
    // digits is checked by all_digits, which refuses empty text.
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    size_t exponent = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, exponent);
    if (exponent != std::string_view::npos) {
        std::string_view power = text.substr(exponent + 1);
        if (!power.empty() && (power[0] == '-' || power[0] == '+'))
            power.remove_prefix(1);
        if (!all_digits(power))
            return false;
    }
    size_t dot = mantissa.find('.');
    if (dot == std::string_view::npos)
        return all_digits(mantissa);
    std::string_view whole = mantissa.substr(0, dot);
    std::string_view fraction = mantissa.substr(dot + 1);
    if (whole.empty())
        return all_digits(fraction);
    return all_digits(whole) && (fraction.empty() || all_digits(fraction));
}

// The shortest digits that read back as the same double, so 1.50 becomes "1.5" and 1.0 becomes
// "1".
std::string decimal_text(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Zero loses its sign, so "-0" reads as "0" and counts as non-negative. Leading zeros go too:
// "007" becomes "7".
Plain integer(bool negative, uint64_t magnitude) {
    Plain plain{PlainKind::Integer, negative && magnitude != 0, magnitude, ""};
    plain.text = (plain.negative ? "-" : "") + std::to_string(magnitude);
    return plain;
}

Plain floating(std::string_view written) {
    std::string_view digits = written;
    // from_chars takes a leading minus but not a plus.
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    bool read = error == std::errc() && end == digits.data() + digits.size();
    // A number outside the range of a double, such as 1e999, keeps its written form.
    return {PlainKind::Float, false, 0, read ? decimal_text(value) : std::string(written)};
}

// A plain scalar by YAML's core schema.
Plain resolve_plain(std::string_view text) {
    // The empty case must be settled here, since the code below reads text[0].
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
        return {PlainKind::Null, false, 0, ""};
    if (text == "true" || text == "True" || text == "TRUE")
        return {PlainKind::Boolean, false, 0, "true"};
    if (text == "false" || text == "False" || text == "FALSE")
        return {PlainKind::Boolean, false, 0, "false"};
    // The prefixes are lower case and take no sign: "0x1F" is 31 and "0o17" is 15, while "-0x1F"
    // is text. Values past 64 bits keep their spelling and count as floats.
    if (text.starts_with("0x") && all_in(text.substr(2), "0123456789abcdefABCDEF")) {
        auto value = digits_value(text.substr(2), 16);
        return value ? integer(false, *value) : Plain{PlainKind::Float, false, 0, std::string(text)};
    }
    if (text.starts_with("0o") && all_in(text.substr(2), "01234567")) {
        auto value = digits_value(text.substr(2), 8);
        return value ? integer(false, *value) : Plain{PlainKind::Float, false, 0, std::string(text)};
    }
    bool negative = text[0] == '-';
    std::string_view unsigned_part = (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
    // Tried before the float form, which digits alone would match too. A whole number past 64
    // bits, such as 18446744073709551616, becomes a float.
    if (all_digits(unsigned_part)) {
        if (auto value = digits_value(unsigned_part, 10))
            return integer(negative, *value);
        return floating(text);
    }
    if (is_float_form(text))
        return floating(text);
    // Infinity may have a sign, and a plus is dropped from the result; a signed ".nan" is text.
    std::string_view special = unsigned_part;
    if (special == ".inf" || special == ".Inf" || special == ".INF")
        return {PlainKind::Float, false, 0, negative ? "-.inf" : ".inf"};
    if (text == ".nan" || text == ".NaN" || text == ".NAN")
        return {PlainKind::Float, false, 0, ".nan"};
    return {};
}

std::string reader_message(const std::exception& error) {
    std::string_view text = error.what();
    constexpr std::string_view prefix = "yaml-cpp: ";
    if (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    return std::string(text);
}

} // namespace

Result<YAML::Node> yaml_one_document(const std::string& text) {
    try {
        std::vector<YAML::Node> documents = YAML::LoadAll(text);
        if (documents.empty())
            return fail("EOF while parsing a value");
        if (documents.size() > 1)
            return fail("deserializing from YAML containing more than one document is not supported");
        return documents.front();
    } catch (const std::exception& error) {
        return fail(reader_message(error));
    }
}

// Keys are compared by their scalar text, whether quoted or plain. Keys that are lists or mappings
// are passed over.
YAML::Node yaml_entry(const YAML::Node& parent, std::string_view key) {
    if (parent.IsMap())
        for (auto entry = parent.begin(); entry != parent.end(); ++entry)
            if (entry->first.IsScalar() && entry->first.Scalar() == key)
                return entry->second;
    return YAML::Node(YAML::NodeType::Undefined);
}

std::vector<YAML::Node> yaml_list(const YAML::Node& value) {
    std::vector<YAML::Node> items;
    if (value.IsSequence())
        for (const YAML::Node& item : value)
            items.push_back(item);
    return items;
}

std::string yaml_value_text(const YAML::Node& value) {
    if (!value.IsScalar())
        return {};
    const std::string& tag = value.Tag();
    if (tag == quoted_tag)
        return value.Scalar();
    if (tag != plain_tag)
        return {};
    Plain plain = resolve_plain(value.Scalar());
    // Plain leaves its text empty for both null and text, so the kind decides whether the scalar
    // itself is returned.
    return plain.kind == PlainKind::Text ? value.Scalar() : plain.text;
}

std::string roadmap_field_text(const YAML::Node& parent, std::string_view key) {
    return yaml_value_text(yaml_entry(parent, key));
}

// A plain 3 gives 3 and 0 stays 0, while -2, 2.5 and a quoted "3" give 1. Only the low half of a
// large value is kept: 4294967297 gives 1.
uint32_t roadmap_effort(const YAML::Node& value) {
    if (!value.IsScalar() || value.Tag() == quoted_tag)
        return 1;
    Plain plain = resolve_plain(value.Scalar());
    if (plain.kind != PlainKind::Integer || plain.negative)
        return 1;
    return static_cast<uint32_t>(plain.magnitude);
}

// Plain scalars get the same spelling here as in a task's id, so a dependency 007 matches an id
// 007, both being "7". Null becomes "null" and not an empty text, which would match a task without
// an id.
std::string roadmap_dependency_text(const YAML::Node& value) {
    if (value.IsScalar() && value.Tag() == quoted_tag)
        return value.Scalar();
    if (value.IsScalar() && value.Tag() == plain_tag) {
        Plain plain = resolve_plain(value.Scalar());
        if (plain.kind == PlainKind::Text)
            return value.Scalar();
        return plain.kind == PlainKind::Null ? "null" : plain.text;
    }
    if (value.IsNull())
        return "null";
    // Lists, mappings and scalars with an explicit tag come this far. The emitter may throw, and
    // that too ends in an empty text.
    try {
        YAML::Emitter out;
        out << value;
        return out.good() ? trim_white_space(utf8_lossy(out.c_str())) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}
